// File > Ledger...: the ledger's records, filtered and sorted through Qt's SQL models.
#include "gui/ledger/LedgerWindow.h"

#include "gui/ledger/LedgerCharts.h"
#include "platform/UserInterface.h"
#include "platform/WholeFile.h"
#include "production/Ledger.h"
#include "production/LedgerAddress.h"
#include "production/LedgerCsv.h"
#include "production/LedgerReportHtml.h"
#include "production/LedgerView.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <cstring>

namespace varnel {
namespace {

// Numbers the windows of this process. Qt finds connections by name, so two open windows must not
// share one.
std::atomic<unsigned> g_windows{0};

// The columns by their names in the database, as the table heads them.
constexpr struct {
    const char* column;
    const char* heading;
} kHeadings[] = {
    {"id", "Record"},
    {"serial", "Serial"},
    {"status", "Status"},
    {"station", "Station"},
    {"started_at", "Started"},
    {"ended_at", "Ended"},
    {"reason", "Reason"},
    {"image_name", "Image"},
    {"image_sha256", "Image SHA-256"},
    {"verify", "Verify"},
    {"blocks", "Blocks"},
    {"ids", "Ids"},
    {"location", "Where"},
    {"host", "Host"},
    {"pid", "Process"},
    {"serial_kind", "Serial kind"},
    {"program_version", "Program version"},
    {"recipe", "Recipe"},
    {"retry_of", "Second try of"},
};

const char* const kStatuses[] = {"passed", "failed", "interrupted", "reserved"};

// Writes the value as an SQL literal for this driver, with its quotes doubled: O'Neil becomes
// 'O''Neil'. The model's filter is plain SQL text with no bound values, so text from the fields
// goes through here.
QString Literal(const QSqlDriver& driver, const QString& value)
{
    QSqlField field(QStringLiteral("value"), QMetaType(QMetaType::QString));
    field.setValue(value);
    return driver.formatValue(field);
}

// The text as a LIKE pattern that matches it anywhere, its own wildcards taken as they are.
QString Containing(const QString& text)
{
    QString escaped = text;
    // The backslash goes first; done later, it would double the backslashes put before % and _.
    // The text 50%_a ends up as %50\%\_a%.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('%'), QStringLiteral("\\%"))
        .replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

} // namespace

// The controls are built before the ledger is opened, because a failure is told in the status
// line. After a failure m_model stays null and the timer never starts; ApplyFilter, Refresh and
// ExportCsv test for that null.
LedgerWindow::LedgerWindow(std::string location, UserInterface& ui, QWidget* parent)
    : QWidget(parent, Qt::Window), m_location(std::move(location)), m_ui(ui),
      m_connection(QStringLiteral("varnel-ledger-window-%1").arg(g_windows.fetch_add(1)))
{
    setWindowTitle(QString::fromLatin1(kTitle) + QStringLiteral(" - ") +
                   QString::fromStdString(DescribeLedgerAddress(m_location)));
    BuildControls();
    std::string error;
    m_open = OpenLedgerView(m_location, m_connection, error);
    if (!m_open) {
        m_statusLine->setText(
            QStringLiteral("The ledger %1 cannot be read: %2")
                .arg(QString::fromStdString(DescribeLedgerAddress(m_location)), QString::fromStdString(error)));
        return;
    }
    // The false asks for the connection as it stands, without an attempt to open it here.
    m_model = std::make_unique<QSqlTableModel>(nullptr, QSqlDatabase::database(m_connection, false));
    m_model->setEditStrategy(QSqlTableModel::OnManualSubmit);
    m_model->setTable(QStringLiteral("boards"));
    for (const auto& h : kHeadings)
        if (const int column = m_model->record().indexOf(QString::fromLatin1(h.column)); column >= 0)
            m_model->setHeaderData(column, Qt::Horizontal, QString::fromLatin1(h.heading));
    // This only sets the order; the rows are read by a later select.
    m_model->setSort(0, Qt::DescendingOrder); // the newest first
    m_table->setModel(m_model.get());
    m_table->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
    // The columns in the order of the headings: what an operator looks for first.
    for (int to = 0; to < static_cast<int>(std::size(kHeadings)); ++to) {
        // Moving a section changes only where a column is shown, not its number in the model.
        // ExportCsv follows the shown order through the header. A column the table lacks is
        // skipped.
        const int column = m_model->record().indexOf(QString::fromLatin1(kHeadings[to].column));
        const int from = column < 0 ? -1 : m_table->horizontalHeader()->visualIndex(column);
        if (from >= 0 && from != to)
            m_table->horizontalHeader()->moveSection(from, to);
    }
    // Room for a whole time and a reason; the rest take the default.
    for (const auto& [name, width] : {std::pair{"started_at", 190}, {"ended_at", 190}, {"reason", 280}})
        if (const int column = m_model->record().indexOf(QString::fromLatin1(name)); column >= 0)
            m_table->setColumnWidth(column, width);
    // Reads the rows and fills the station list before polling begins. m_lastLook is still empty
    // at the first tick, so that tick reads the records once more.
    ApplyFilter();
    m_poll->start(kPollMs);
}

LedgerWindow::~LedgerWindow()
{
    // No further tick may start a read while the model and its connection are taken down.
    m_poll->stop();
    m_model.reset(); // before its connection goes
    CloseLedgerView(m_connection);
}

// Makes the widgets and connects them without touching the ledger, so the window can be shown even
// when the ledger cannot be read. The combo boxes carry their filter value as item data, and
// ApplyFilter reads that rather than the label; empty data means no restriction.
void LedgerWindow::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* filters = new QHBoxLayout;
    m_serial = new QLineEdit(this);
    m_serial->setPlaceholderText(QStringLiteral("any serial"));
    m_station = new QComboBox(this);
    m_station->addItem(QStringLiteral("All stations"), QString());
    m_status = new QComboBox(this);
    m_status->addItem(QStringLiteral("Any status"), QString());
    for (const char* status : kStatuses)
        m_status->addItem(QString::fromLatin1(status), QString::fromLatin1(status));
    m_since = new QLineEdit(this);
    m_since->setPlaceholderText(QStringLiteral("from, e.g. 2026-12-18"));
    m_until = new QLineEdit(this);
    m_until->setPlaceholderText(QStringLiteral("before, e.g. 2026-12-19T06:00"));
    filters->addWidget(new QLabel(QStringLiteral("&Serial:"), this));
    filters->addWidget(m_serial, 2);
    filters->addWidget(m_station, 2);
    filters->addWidget(m_status, 1);
    filters->addWidget(new QLabel(QStringLiteral("Started:"), this));
    filters->addWidget(m_since, 2);
    filters->addWidget(m_until, 2);
    // Item 0 is the serial label added above. Its shortcut goes to the field only through this
    // link, so the label has to stay first in the row.
    static_cast<QLabel*>(filters->itemAt(0)->widget())->setBuddy(m_serial);
    layout->addLayout(filters);

    m_tabs = new QTabWidget(this);
    m_table = new QTableView(m_tabs);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A click on a heading sorts through the model, which reads the rows again in the new order
    // from the database.
    m_table->setSortingEnabled(true);
    m_table->verticalHeader()->hide();
    m_table->setWordWrap(false);
    m_charts = new LedgerCharts(m_tabs);
    m_tabs->addTab(m_table, QStringLiteral("&Records"));
    m_tabs->addTab(m_charts, QStringLiteral("C&harts"));
    layout->addWidget(m_tabs, 1);

    auto* bottom = new QHBoxLayout;
    m_statusLine = new QLabel(this);
    bottom->addWidget(m_statusLine, 1);
    auto* csv = new QPushButton(QStringLiteral("Export &CSV..."), this);
    auto* html = new QPushButton(QStringLiteral("Export &Report..."), this);
    bottom->addWidget(csv);
    bottom->addWidget(html);
    layout->addLayout(bottom);
    resize(1000, 600);

    // This signal comes on Enter or when the field loses the focus, not at each key, so the ledger
    // is not queried while someone types.
    for (QLineEdit* edit : {m_serial, m_since, m_until})
        connect(edit, &QLineEdit::editingFinished, this, &LedgerWindow::ApplyFilter);
    // activated comes only from a choice by the user. Entries added by UpdateStations and the
    // index set in SetFilter therefore do not start ApplyFilter again.
    for (QComboBox* box : {m_station, m_status})
        connect(box, &QComboBox::activated, this, &LedgerWindow::ApplyFilter);
    // Charts are drawn when their tab is opened, and only if the filter or the records changed
    // since the last drawing.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        if (m_tabs->currentWidget() == m_charts && m_chartsStale)
            UpdateCharts();
    });
    connect(csv, &QPushButton::clicked, this, [this] { ChooseAndExport(false); });
    connect(html, &QPushButton::clicked, this, [this] { ChooseAndExport(true); });
    // The timer is only made here; the constructor starts it once the ledger is open.
    m_poll = new QTimer(this);
    connect(m_poll, &QTimer::timeout, this, &LedgerWindow::Refresh);
}

QString LedgerWindow::StatusText() const
{
    return m_statusLine->text();
}

// Fills the fields as a user would and applies them once at the end, since setting them from code
// does not trigger the filter.
void LedgerWindow::SetFilter(const QString& serial, const QString& station, const QString& status, const QString& since,
                             const QString& until)
{
    m_serial->setText(serial);
    // A station not yet in the list is added, so it can be filtered on before it has any record.
    if (m_station->findData(station) < 0)
        m_station->addItem(station, station);
    m_station->setCurrentIndex(m_station->findData(station));
    // An unknown status gives -1 from findData and falls back to entry 0, any status.
    m_status->setCurrentIndex(std::max(0, m_status->findData(status)));
    m_since->setText(since);
    m_until->setText(until);
    ApplyFilter();
}

// An empty field means no bound and leaves `valid` alone. Text that cannot be read also returns an
// empty string but clears `valid`. The flag is never set to true here, so one flag can gather the
// result of both time fields.
std::string LedgerWindow::FilterTime(const QLineEdit& field, bool& valid) const
{
    if (field.text().trimmed().isEmpty())
        return {};
    const auto time = Ledger::ParseTime(field.text().toStdString());
    valid = valid && time.has_value();
    return time.value_or(std::string());
}

// Joins the filled fields into one condition, reads the rows again and brings the station list and
// charts up to date. Serial A1 with status failed gives: serial LIKE '%A1%' ESCAPE '\' AND status
// = 'failed'. With no field filled the condition is empty and all records are shown.
void LedgerWindow::ApplyFilter()
{
    // Returning here also keeps the reason for the failed opening in the status line.
    if (!m_model)
        return;
    const QSqlDriver& driver = *m_model->database().driver();
    QStringList terms;
    if (const QString serial = m_serial->text().trimmed(); !serial.isEmpty())
        terms << QStringLiteral("serial LIKE %1 ESCAPE '\\'").arg(Literal(driver, Containing(serial)));
    if (const QString station = m_station->currentData().toString(); !station.isEmpty())
        terms << QStringLiteral("station = %1").arg(Literal(driver, station));
    if (const QString status = m_status->currentData().toString(); !status.isEmpty())
        terms << QStringLiteral("status = %1").arg(Literal(driver, status));
    bool valid = true;
    if (const std::string since = FilterTime(*m_since, valid); !since.empty())
        terms << QStringLiteral("started_at >= %1").arg(Literal(driver, QString::fromStdString(since)));
    // The end is exclusive, so a record that starts exactly on the border of two adjoining spans
    // belongs to the later one only.
    if (const std::string until = FilterTime(*m_until, valid); !until.empty())
        terms << QStringLiteral("started_at < %1").arg(Literal(driver, QString::fromStdString(until)));
    m_model->setFilter(terms.join(QStringLiteral(" AND ")));
    // setFilter reads by itself only when the model already holds data, so the first pass depends
    // on this call.
    m_model->select();
    UpdateStations();
    // Marked even while the other tab is shown; the charts then catch up when their tab is opened.
    m_chartsStale = true;
    if (m_tabs->currentWidget() == m_charts)
        UpdateCharts();
    m_statusLine->setText(valid ? QString()
                                : QStringLiteral("A start time reads as 2026-12-18 or 2026-12-18T08:00:00Z; "
                                                 "the one given is left out."));
}

// Adds stations that are new in the ledger. Existing entries are neither removed nor moved, so the
// current choice stays selected during polling. If the query fails, the list stays as it is.
void LedgerWindow::UpdateStations()
{
    // For stations A, B and C the query starts at the smallest, A, then asks for the smallest
    // above it: B, then C, then NULL, which ends the recursion. An empty table gives NULL at once
    // and so no station.
    QSqlQuery query(m_model->database());
    // From one station to the next through the index, rather than through every record.
    if (!query.exec(
            QStringLiteral("WITH RECURSIVE next(station) AS (SELECT MIN(station) FROM boards UNION ALL "
                           "SELECT (SELECT MIN(station) FROM boards WHERE station > next.station) FROM next "
                           "WHERE next.station IS NOT NULL) SELECT station FROM next WHERE station IS NOT NULL")))
        return;
    while (query.next())
        if (const QString station = query.value(0).toString(); m_station->findData(station) < 0)
            m_station->addItem(station, station);
}

// Runs one cheap query per tick and reads the table again only when its answer has changed. If the
// query fails, nothing is touched and the next tick tries again.
void LedgerWindow::Refresh()
{
    if (!m_model)
        return;
    // New records raise the count and the highest id; a record that ends, the latest end.
    QSqlQuery look(m_model->database());
    if (!look.exec(QStringLiteral("SELECT COUNT(*), MAX(id), MAX(ended_at) FROM boards")) || !look.next())
        return;
    // The slashes keep the parts apart: a count of 1 with id 23 must not look like 12 with id 3.
    const QString found = look.value(0).toString() + QLatin1Char('/') + look.value(1).toString() + QLatin1Char('/') +
                          look.value(2).toString();
    // Ends this statement before ApplyFilter runs its own on the same connection.
    look.finish();
    if (found == m_lastLook)
        return;
    m_lastLook = found;
    ApplyFilter();
}

// Reads the records through a Ledger of its own, not through the table's model. Only the time span
// narrows the charts; serial, station and status do not. List gets just the start of the span, and
// the end is handed to BuildLedgerReportPage. Whether the times could be read is reported by
// ApplyFilter, so `valid` is ignored here.
void LedgerWindow::UpdateCharts()
{
    // Cleared before the read, so a failed read is not repeated at each change of tab but at the
    // next ApplyFilter.
    m_chartsStale = false;
    bool valid = true;
    const std::string since = FilterTime(*m_since, valid), until = FilterTime(*m_until, valid);
    Ledger reader(m_location, LedgerAccess::Read);
    std::string error;
    std::optional<std::vector<LedgerRecord>> records;
    if (reader.Open(error))
        records = reader.List({.since = since, .serial = {}, .until = {}}, error);
    // On failure the charts keep what they showed before.
    if (!records) {
        m_statusLine->setText(QStringLiteral("The charts cannot be drawn: %1").arg(QString::fromStdString(error)));
        return;
    }
    m_charts->Show(BuildLedgerReportPage(*records, ReportGrouping::Station, since, until, reader.Describe()));
}

// Writes the model's rows in the order and column arrangement on screen. The first line holds the
// database's column names, not the headings of the table.
bool LedgerWindow::ExportCsv(const std::string& path, std::string& error)
{
    if (!m_model) {
        error = "the ledger is not open";
        return false;
    }
    // The model may load rows in batches as the table is scrolled, and rowCount counts only those
    // loaded. Without this loop a long ledger would be cut short.
    while (m_model->canFetchMore())
        m_model->fetchMore();
    const QSqlRecord columns = m_model->record();
    const QHeaderView& header = *m_table->horizontalHeader();
    std::vector<std::string> fields;
    // Goes by position on screen and asks the header which model column stands there, so columns
    // the user has dragged are exported where they appear.
    for (int visual = 0; visual < columns.count(); ++visual)
        fields.push_back(columns.fieldName(header.logicalIndex(visual)).toStdString());
    std::string text = CsvLine(fields) + '\n';
    for (int row = 0; row < m_model->rowCount(); ++row) {
        // `fields` already has one entry per column from the header line, and each row overwrites
        // them all.
        for (int visual = 0; visual < columns.count(); ++visual)
            fields[static_cast<std::size_t>(visual)] =
                m_model->data(m_model->index(row, header.logicalIndex(visual))).toString().toStdString();
        text += CsvLine(fields) + '\n';
    }
    // The whole text is built first and handed over in one call. An error number other than 0 is
    // turned into the system's message.
    if (const ReplaceResult written = ReplaceFile(path, text); written.error != 0) {
        error = std::strerror(written.error);
        return false;
    }
    return true;
}

// Builds the page from the same span and grouping as UpdateCharts, so page and charts agree when
// the ledger has not changed in between. It needs no model because it opens the ledger itself. A
// time that cannot be read counts as no bound.
bool LedgerWindow::ExportHtml(const std::string& path, std::string& error)
{
    bool valid = true;
    const std::string since = FilterTime(*m_since, valid), until = FilterTime(*m_until, valid);
    Ledger reader(m_location, LedgerAccess::Read);
    if (!reader.Open(error))
        return false;
    const auto records = reader.List({.since = since, .serial = {}, .until = {}}, error);
    if (!records)
        return false;
    const std::string page =
        LedgerReportHtml(BuildLedgerReportPage(*records, ReportGrouping::Station, since, until, reader.Describe()));
    if (const ReplaceResult written = ReplaceFile(path, page); written.error != 0) {
        error = std::strerror(written.error);
        return false;
    }
    return true;
}

// Serves both export buttons. Success is told in the status line, failure in a message box with
// the reason.
void LedgerWindow::ChooseAndExport(bool html)
{
    SaveFileRequest request;
    request.title = html ? "Export Report" : "Export CSV";
    request.filter = html ? "Web Pages (*.html)|*.html||" : "CSV Files (*.csv)|*.csv||";
    request.defaultExtension = html ? "html" : "csv";
    request.defaultFileName = html ? "ledger-report.html" : "ledger.csv";
    const auto path = m_ui.ChooseSaveFile(request);
    // No path means that no file was chosen, so nothing is written or reported.
    if (!path)
        return;
    std::string error;
    if (html ? ExportHtml(*path, error) : ExportCsv(*path, error)) {
        m_statusLine->setText(QStringLiteral("Written to %1").arg(QString::fromStdString(*path)));
        return;
    }
    m_ui.ShowMessage({"Cannot write " + *path + ": " + error, kTitle, MessageButtons::Ok, MessageIcon::Warning});
}

} // namespace varnel
