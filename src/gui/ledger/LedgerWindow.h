#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QSqlTableModel;
class QTabWidget;
class QTableView;
class QTimer;

namespace varnel {

class LedgerCharts;
class UserInterface;

// File > Ledger...: the ledger's records in a table read through Qt's SQL models (sorted by a
// click on a heading; filtered by serial, station, status and start time), a Charts tab, and
// export of the rows shown to CSV and of the window's time span to the web page report. It
// only reads, and looks for new and ended records every kPollMs, so it follows a station
// that runs.
class LedgerWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPollMs = 2000;
    static constexpr const char* kTitle = "Ledger";

    LedgerWindow(std::string location, UserInterface& ui, QWidget* parent = nullptr);
    ~LedgerWindow() override;

    // False with the reason in the window's status line when the ledger cannot be read.
    bool IsOpen() const { return m_open; }
    QString StatusText() const;

    QSqlTableModel& Records() const { return *m_model; }
    QTableView& Table() const { return *m_table; }
    LedgerCharts& Charts() const { return *m_charts; }
    QTabWidget& Tabs() const { return *m_tabs; }

    // The filter fields: a serial holds the text, a station and a status are one of theirs
    // ("" for all), times are ISO 8601 (a start at or after `since`, before `until`).
    void SetFilter(const QString& serial, const QString& station, const QString& status, const QString& since,
                   const QString& until);
    // Looks at the ledger now (the timer does it every kPollMs): new or changed records are
    // read again, the charts with them.
    void Refresh();

    // The rows the table shows, filter and order kept, with a header line; false with a reason.
    bool ExportCsv(const std::string& path, std::string& error);
    // The report page of the records in the filter's time span, by station.
    bool ExportHtml(const std::string& path, std::string& error);

private:
    void BuildControls();
    void ApplyFilter();
    void UpdateStations();
    void UpdateCharts();
    void ChooseAndExport(bool html);
    std::string FilterTime(const QLineEdit& field, bool& valid) const;

    std::string m_location;
    UserInterface& m_ui;
    QString m_connection;
    bool m_open = false;
    QString m_lastLook; // what the last look at the ledger found, to tell a change
    bool m_chartsStale = true;

    QTabWidget* m_tabs = nullptr;
    QTableView* m_table = nullptr;
    std::unique_ptr<QSqlTableModel> m_model; // goes before the connection it reads through
    LedgerCharts* m_charts = nullptr;
    QLineEdit* m_serial = nullptr;
    QComboBox* m_station = nullptr;
    QComboBox* m_status = nullptr;
    QLineEdit* m_since = nullptr;
    QLineEdit* m_until = nullptr;
    QLabel* m_statusLine = nullptr;
    QTimer* m_poll = nullptr;
};

} // namespace varnel
