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
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>

namespace varnel {
namespace {

// A report's period key ("2026-12-18" or "2026-12-18T08:00Z") as the time it starts.
qint64 PeriodStart(const std::string& key)
{
    const std::string text = key.size() == 10 ? key + "T00:00:00.000Z" : key.substr(0, 16) + ":00.000Z";
    return LedgerMilliseconds(text).value_or(0);
}

QChartView* ViewOf(QChart* chart, QWidget* parent)
{
    auto* view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(180);
    return view;
}

void ClearAxes(QChart& chart)
{
    chart.removeAllSeries();
    for (QAbstractAxis* axis : chart.axes()) {
        chart.removeAxis(axis);
        delete axis;
    }
}

QValueAxis* PercentAxis()
{
    auto* axis = new QValueAxis;
    axis->setRange(0, 100);
    axis->setLabelFormat(QStringLiteral("%d"));
    return axis;
}

} // namespace

LedgerCharts::LedgerCharts(QWidget* parent)
    : QWidget(parent), m_yield(new QLineSeries), m_firstPass(new QLineSeries), m_stationYield(new QBarSet(QString())),
      m_reasonFailures(new QBarSet(QString())), m_timeChart(new QChart), m_stationChart(new QChart),
      m_reasonChart(new QChart)
{
    auto* layout = new QVBoxLayout(this);
    m_timeChart->setTitle(QStringLiteral("Yield over time, %"));
    m_stationChart->setTitle(QStringLiteral("Yield by station, %"));
    m_reasonChart->setTitle(QStringLiteral("Failure reasons"));
    for (QChart* chart : {m_timeChart, m_stationChart, m_reasonChart})
        layout->addWidget(ViewOf(chart, this));
    Show({});
}

void LedgerCharts::Show(const LedgerReportPage& page)
{
    ClearAxes(*m_timeChart);
    m_yield = new QLineSeries;
    m_yield->setName(QStringLiteral("yield"));
    m_firstPass = new QLineSeries;
    m_firstPass->setName(QStringLiteral("first-pass yield"));
    for (const ReportFigures& f : page.timeline) {
        const qint64 at = PeriodStart(f.key);
        if (const auto yield = f.YieldPercent())
            m_yield->append(static_cast<qreal>(at), *yield);
        if (const auto first = f.FirstPassYieldPercent())
            m_firstPass->append(static_cast<qreal>(at), *first);
    }
    m_timeChart->addSeries(m_yield);
    m_timeChart->addSeries(m_firstPass);
    auto* time = new QDateTimeAxis;
    // The axis shows local time, as the operator's clock does.
    time->setFormat(page.timeStep == ReportGrouping::Day ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("MM-dd HH:mm"));
    if (!page.timeline.empty()) {
        const qint64 first = PeriodStart(page.timeline.front().key), last = PeriodStart(page.timeline.back().key);
        const qint64 step = page.timeStep == ReportGrouping::Day ? 86400000 : 3600000;
        time->setRange(QDateTime::fromMSecsSinceEpoch(first - step / 2, Qt::UTC),
                       QDateTime::fromMSecsSinceEpoch(last + step / 2, Qt::UTC));
    }
    m_timeChart->addAxis(time, Qt::AlignBottom);
    QValueAxis* percent = PercentAxis();
    m_timeChart->addAxis(percent, Qt::AlignLeft);
    for (QLineSeries* series : {m_yield, m_firstPass}) {
        series->setPointsVisible(true);
        series->attachAxis(time);
        series->attachAxis(percent);
    }

    ClearAxes(*m_stationChart);
    m_stations.clear();
    m_stationYield = new QBarSet(QStringLiteral("yield"));
    for (const ReportFigures& f : page.stations)
        if (const auto yield = f.YieldPercent()) {
            m_stations << QString::fromStdString(f.key);
            *m_stationYield << *yield;
        }
    auto* stationSeries = new QBarSeries;
    stationSeries->append(m_stationYield);
    m_stationChart->addSeries(stationSeries);
    auto* stationAxis = new QBarCategoryAxis;
    stationAxis->append(m_stations);
    m_stationChart->addAxis(stationAxis, Qt::AlignBottom);
    QValueAxis* stationPercent = PercentAxis();
    m_stationChart->addAxis(stationPercent, Qt::AlignLeft);
    stationSeries->attachAxis(stationAxis);
    stationSeries->attachAxis(stationPercent);
    m_stationChart->legend()->hide();

    // Most failures at the top: a horizontal bar chart draws its first category lowest.
    ClearAxes(*m_reasonChart);
    m_reasons.clear();
    m_reasonFailures = new QBarSet(QStringLiteral("failures"));
    std::size_t most = 0;
    for (auto r = page.report.reasons.rbegin(); r != page.report.reasons.rend(); ++r) {
        m_reasons << QString::fromStdString(r->reason.empty() ? "(none given)" : r->reason);
        *m_reasonFailures << static_cast<qreal>(r->failures);
        most = std::max(most, r->failures);
    }
    auto* reasonSeries = new QHorizontalBarSeries;
    reasonSeries->append(m_reasonFailures);
    m_reasonChart->addSeries(reasonSeries);
    auto* reasonAxis = new QBarCategoryAxis;
    reasonAxis->append(m_reasons);
    m_reasonChart->addAxis(reasonAxis, Qt::AlignLeft);
    auto* count = new QValueAxis;
    count->setRange(0, static_cast<qreal>(std::max<std::size_t>(most, 1)));
    count->setLabelFormat(QStringLiteral("%d"));
    m_reasonChart->addAxis(count, Qt::AlignBottom);
    reasonSeries->attachAxis(reasonAxis);
    reasonSeries->attachAxis(count);
    m_reasonChart->legend()->hide();
}

} // namespace varnel
