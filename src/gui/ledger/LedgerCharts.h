#pragma once

#include "production/LedgerReportHtml.h"

#include <QStringList>
#include <QWidget>

class QBarCategoryAxis;
class QBarSet;
class QChart;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace varnel {

// The ledger's charts: yield and first-pass yield over time (by hour, or by day for more than
// two days), yield by station, and the failure reasons, most first. Shown from a report page,
// so that they hold the numbers of `ledger --report`.
class LedgerCharts : public QWidget {
    Q_OBJECT
public:
    explicit LedgerCharts(QWidget* parent = nullptr);

    void Show(const LedgerReportPage& page);

    // The series as shown: points are (milliseconds since 1970, percent).
    const QLineSeries& YieldOverTime() const { return *m_yield; }
    const QLineSeries& FirstPassOverTime() const { return *m_firstPass; }
    const QBarSet& StationYield() const { return *m_stationYield; }
    const QStringList& Stations() const { return m_stations; }
    // The reasons as drawn from the bottom up: the most frequent last.
    const QBarSet& ReasonFailures() const { return *m_reasonFailures; }
    const QStringList& Reasons() const { return m_reasons; }

private:
    QLineSeries* m_yield;
    QLineSeries* m_firstPass;
    QBarSet* m_stationYield;
    QBarSet* m_reasonFailures;
    QStringList m_stations;
    QStringList m_reasons;
    QChart* m_timeChart;
    QChart* m_stationChart;
    QChart* m_reasonChart;
    // The axes stay; the series are made anew for each Show.
    QDateTimeAxis* m_time;
    QValueAxis* m_timePercent;
    QBarCategoryAxis* m_stationAxis;
    QValueAxis* m_stationPercent;
    QBarCategoryAxis* m_reasonAxis;
    QValueAxis* m_reasonCount;
};

} // namespace varnel
