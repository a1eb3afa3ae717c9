// The Charts tab of the Ledger window, drawn with Qt Charts.
#include "gui/ledger/LedgerCharts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHorizontalBarSeries>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace varnel {
namespace {

constexpr qint64 kHourMs = 3600 * 1000;
constexpr qint64 kDayMs = 24 * kHourMs;

// A report's period key ("2026-12-18" or "2026-12-18T08:00Z") as the time it starts.
qint64 PeriodStart(const std::string& key)
{
    // A 10-character day key gets midnight UTC. From an hour key the first 16 characters are kept,
    // which drops the Z: "2026-12-18T08:00Z" becomes "2026-12-18T08:00:00.000Z". A key that cannot
    // be read gives 0, the start of 1970.
    const std::string text = key.size() == 10 ? key + "T00:00:00.000Z" : key.substr(0, 16) + ":00.000Z";
    return LedgerMilliseconds(text).value_or(0);
}

// The view takes ownership of the chart, and the parent owns the view.
QChartView* ViewOf(QChart* chart, QWidget* parent)
{
    auto* view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(180);
    return view;
}

// The axis is made without an owner; the chart it is added to takes it over.
QValueAxis* CountAxis(qreal top)
{
    auto* axis = new QValueAxis;
    axis->setRange(0, top);
    axis->setLabelFormat(QStringLiteral("%d"));
    return axis;
}

} // namespace

LedgerCharts::LedgerCharts(QWidget* parent)
    : QWidget(parent), m_yield(nullptr), m_firstPass(nullptr), m_stationYield(nullptr), m_reasonFailures(nullptr),
      m_timeChart(new QChart), m_stationChart(new QChart), m_reasonChart(new QChart), m_time(new QDateTimeAxis),
      m_timePercent(CountAxis(100)), m_stationAxis(new QBarCategoryAxis), m_stationPercent(CountAxis(100)),
      m_reasonAxis(new QBarCategoryAxis), m_reasonCount(CountAxis(1))
{
    auto* layout = new QVBoxLayout(this);
    m_timeChart->setTitle(QStringLiteral("Yield over time, %"));
    m_stationChart->setTitle(QStringLiteral("Yield by station, %"));
    m_reasonChart->setTitle(QStringLiteral("Failure reasons"));
    // The time axis shows local time, as the operator's clock does.
    m_timeChart->addAxis(m_time, Qt::AlignBottom);
    m_timeChart->addAxis(m_timePercent, Qt::AlignLeft);
    m_stationChart->addAxis(m_stationAxis, Qt::AlignBottom);
    m_stationChart->addAxis(m_stationPercent, Qt::AlignLeft);
    m_stationChart->legend()->hide();
    m_reasonChart->addAxis(m_reasonAxis, Qt::AlignLeft);
    m_reasonChart->addAxis(m_reasonCount, Qt::AlignBottom);
    m_reasonChart->legend()->hide();
    for (QChart* chart : {m_timeChart, m_stationChart, m_reasonChart})
        layout->addWidget(ViewOf(chart, this));
    // The accessors dereference the series pointers, which are null until the first Show. An empty
    // page gives them empty series.
    Show({});
}

// Rebuilds the series of the three charts from the page and fits the lasting axes to them. The old
// series are deleted on the way, so references taken from the accessors hold only until the next
// call.
void LedgerCharts::Show(const LedgerReportPage& page)
{
    m_timeChart->removeAllSeries();
    m_yield = new QLineSeries;
    m_yield->setName(QStringLiteral("yield"));
    m_firstPass = new QLineSeries;
    m_firstPass->setName(QStringLiteral("first-pass yield"));
    for (const ReportFigures& f : page.timeline) {
        const qint64 at = PeriodStart(f.key);
        // A period without a percentage gets no point, and the line runs straight between its
        // neighbours.
        if (const auto yield = f.YieldPercent())
            m_yield->append(static_cast<qreal>(at), *yield);
        if (const auto first = f.FirstPassYieldPercent())
            m_firstPass->append(static_cast<qreal>(at), *first);
    }
    const bool daily = page.timeStep == ReportGrouping::Day;
    m_time->setFormat(daily ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("MM-dd HH:mm"));
    if (!page.timeline.empty()) {
        const qint64 step = daily ? kDayMs : kHourMs;
        const qint64 first = PeriodStart(page.timeline.front().key), last = PeriodStart(page.timeline.back().key);
        // Half a step is left free at both ends, so a single period still has a range of one step
        // around it.
        m_time->setRange(QDateTime::fromMSecsSinceEpoch(first - step / 2),
                         QDateTime::fromMSecsSinceEpoch(last + step / 2));
        // For days 18 to 20 the range is three days long and the count is 2 + 2 = 4 ticks, which
        // puts them one day apart. A single period gives 2 ticks, and long spans stop at 7.
        m_time->setTickCount(static_cast<int>(std::clamp<qint64>((last - first) / step + 2, 2, 7)));
    }
    for (QLineSeries* series : {m_yield, m_firstPass}) {
        series->setPointsVisible(true);
        // The series must be in the chart before it can be attached to the chart's axes.
        m_timeChart->addSeries(series);
        series->attachAxis(m_time);
        series->attachAxis(m_timePercent);
    }

    m_stationChart->removeAllSeries();
    m_stations.clear();
    m_stationYield = new QBarSet(QStringLiteral("yield"));
    // A station without a yield is left out of both the names and the bars, since a bar finds its
    // name by position.
    for (const ReportFigures& f : page.stations)
        if (const auto yield = f.YieldPercent()) {
            m_stations << QString::fromStdString(f.key);
            *m_stationYield << *yield;
        }
    auto* stationSeries = new QBarSeries;
    // The series owns the bar set, so removeAllSeries deletes both and a new set is needed each
    // time.
    stationSeries->append(m_stationYield);
    m_stationChart->addSeries(stationSeries);
    m_stationAxis->clear();
    m_stationAxis->append(m_stations);
    stationSeries->attachAxis(m_stationAxis);
    stationSeries->attachAxis(m_stationPercent);

    // Most failures at the top: a horizontal bar chart draws its first category lowest.
    m_reasonChart->removeAllSeries();
    m_reasons.clear();
    m_reasonFailures = new QBarSet(QStringLiteral("failures"));
    std::size_t most = 0;
    for (auto r = page.report.reasons.rbegin(); r != page.report.reasons.rend(); ++r) {
        // A failure without a reason still gets a bar, under a text that says so.
        m_reasons << QString::fromStdString(r->reason.empty() ? "(none given)" : r->reason);
        *m_reasonFailures << static_cast<qreal>(r->failures);
        most = std::max(most, r->failures);
    }
    auto* reasonSeries = new QHorizontalBarSeries;
    reasonSeries->append(m_reasonFailures);
    m_reasonChart->addSeries(reasonSeries);
    m_reasonAxis->clear();
    m_reasonAxis->append(m_reasons);
    // The axis ends at the largest count, but at 1 or more: without failures the range is 0 to 1
    // rather than empty.
    m_reasonCount->setRange(0, static_cast<qreal>(std::max<std::size_t>(most, 1)));
    reasonSeries->attachAxis(m_reasonAxis);
    reasonSeries->attachAxis(m_reasonCount);
}

} // namespace varnel
