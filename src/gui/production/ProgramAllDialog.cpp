// File > "Program All Devices...": the image, the ledger, the boards' table, Start and Stop.
#include "gui/production/ProgramAllDialog.h"

#include "app/BackendChoice.h"
#include "app/ProductionSetup.h"
#include "panel/AppContext.h"
#include "platform/DriverApi.h"
#include "platform/UserInterface.h"
#include "production/Ledger.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QTableWidget>

namespace varnel {
namespace {

constexpr const char* kTitle = "Program All Devices";
constexpr const char* kSampleImage = "/tolvane.bix";

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// A result's colour beside its words; dark text on every tint, whatever the theme.
QColor Tint(ProductionRow::State state)
{
    // States without a case get an invalid QColor, which ShowRow takes as the sign to leave the
    // cell in the theme's colours; Attached is one of them.
    switch (state) {
    case ProductionRow::State::Passed: return QColor(0xc6, 0xef, 0xc6);
    case ProductionRow::State::Failed: return QColor(0xf7, 0xc4, 0xc4);
    case ProductionRow::State::Interrupted:
    case ProductionRow::State::Unrecorded:
    case ProductionRow::State::AlreadyProgrammed: return QColor(0xf7, 0xe3, 0xae);
    case ProductionRow::State::Arrived:
    case ProductionRow::State::Reserved:
    case ProductionRow::State::Writing: return QColor(0xd6, 0xe6, 0xf7);
    default: return {};
    }
}

// A temporary Ledger supplies the words, so the label shows Describe's text while the run is given
// the raw location.
std::string LocationShown(const std::string& location)
{
    return Ledger(location).Describe();
}

} // namespace

// The free function is written varnel::LedgerLocation because the member of the same name hides it
// here. The worker's callbacks capture this; m_worker is declared last, so the rows and widgets
// they touch are built before it.
ProgramAllDialog::ProgramAllDialog(AppContext& app, QWidget* parent)
    : QDialog(parent), m_app(app), m_ledgerLocation(varnel::LedgerLocation({})), m_image(new QLineEdit(this)),
      m_browse(new QPushButton(QStringLiteral("&Browse..."), this)),
      m_chooseRecipe(new QPushButton(QStringLiteral("&Recipe..."), this)),
      m_verify(new QCheckBox(QStringLiteral("&Verify each board after programming"), this)),
      m_arrivals(new QCheckBox(QStringLiteral("&Program each board as it arrives"), this)), m_ledger(new QLabel(this)),
      m_table(new QTableWidget(0, ColumnCount, this)), m_counts(new QLabel(this)), m_status(new QLabel(this)),
      m_start(new QPushButton(QStringLiteral("&Start"), this)), m_stop(new QPushButton(QStringLiteral("S&top"), this)),
      m_close(new QPushButton(QStringLiteral("&Close"), this)),
      m_worker({[this](const ProductionEvent& event) { OnEvent(event); },
                [this](const ProductionSummary& summary) { OnFinished(summary); }})
{
    setWindowTitle(QString::fromLatin1(kTitle));
    m_image->setText(Q(app.m_strAppDir + kSampleImage));
    m_verify->setChecked(app.m_bVerifyEeprom != 0);
    m_ledger->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setWordWrap(true);
    SetLedgerLocation(m_ledgerLocation);

    m_table->setHorizontalHeaderLabels({QStringLiteral("Device"), QStringLiteral("Where"), QStringLiteral("Serial"),
                                        QStringLiteral("Progress"), QStringLiteral("Result")});
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);

    auto* layout = new QGridLayout(this);
    auto* imageLabel = new QLabel(QStringLiteral("&Image:"), this);
    imageLabel->setBuddy(m_image);
    layout->addWidget(imageLabel, 0, 0);
    layout->addWidget(m_image, 0, 1);
    layout->addWidget(m_browse, 0, 2);
    layout->addWidget(m_chooseRecipe, 1, 2);
    layout->addWidget(m_verify, 1, 1);
    layout->addWidget(m_arrivals, 2, 1);
    layout->addWidget(new QLabel(QStringLiteral("Ledger:"), this), 3, 0);
    layout->addWidget(m_ledger, 3, 1, 1, 2);
    layout->addWidget(m_table, 4, 0, 1, 3);
    layout->addWidget(m_counts, 5, 0, 1, 3);
    layout->addWidget(m_status, 6, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_start);
    buttons->addWidget(m_stop);
    buttons->addWidget(m_close);
    layout->addLayout(buttons, 7, 0, 1, 3);
    layout->setColumnStretch(1, 1);
    resize(720, 420);

    connect(m_browse, &QPushButton::clicked, this, &ProgramAllDialog::Browse);
    connect(m_chooseRecipe, &QPushButton::clicked, this, &ProgramAllDialog::ChooseRecipe);
    m_chooseRecipe->setToolTip(
        QStringLiteral("Run the job a recipe file fixes: its image, verify, serials and station"));
    connect(m_start, &QPushButton::clicked, this, &ProgramAllDialog::Start);
    connect(m_stop, &QPushButton::clicked, this, &ProgramAllDialog::Stop);
    connect(m_close, &QPushButton::clicked, this, &ProgramAllDialog::reject);
    // Changing the mode relists at once: with arrivals on the table is emptied, with it off the
    // attached boards are listed.
    connect(m_arrivals, &QCheckBox::toggled, this, &ProgramAllDialog::RefreshBoards);
    // Enter in the image field is not a click on whichever button happens to be first.
    for (QPushButton* button : {m_browse, m_chooseRecipe, m_start, m_stop, m_close})
        button->setAutoDefault(false);
    RefreshBoards();
}

ProgramAllDialog::~ProgramAllDialog() = default;

// Keeps a copy of the recipe, from which Start makes the run's options. RefreshBoards comes last
// because it takes the place labels from m_recipe.
void ProgramAllDialog::UseRecipe(const Recipe& recipe)
{
    m_recipe = recipe;
    setWindowTitle(QString::fromLatin1(kTitle) + QStringLiteral(" - ") + Q(recipe.name));
    // The field still counts with a recipe: Start refuses to run while it is empty.
    m_image->setText(Q(recipe.image));
    m_image->setReadOnly(true);
    m_image->setToolTip(Q("SHA-256 " + recipe.sha256 + ", fixed by the recipe " + recipe.path));
    m_browse->hide();
    m_chooseRecipe->hide(); // one recipe a window: a station is not switched to another job
    // For show only: Start does not read the box once a recipe is set.
    m_verify->setChecked(recipe.verify);
    RefreshBoards();
}

void ProgramAllDialog::EnterOperatorMode()
{
    // Set before the switch is checked, because toggled leads through RefreshBoards to
    // UpdateButtons, which reads m_operator.
    m_operator = true;
    m_arrivals->setChecked(true);
    // The casts give the list one element type, as the widgets are of different classes.
    for (QWidget* setting : {static_cast<QWidget*>(m_browse), static_cast<QWidget*>(m_verify),
                             static_cast<QWidget*>(m_arrivals), static_cast<QWidget*>(m_close)})
        setting->hide();
    m_image->setReadOnly(true);
    // Read from across the bench: the counts and the rows large, the colours as they are.
    QFont large = m_counts->font();
    // With a 10 point font the counts become 25 point, and the rows below 15 point.
    large.setPointSizeF(large.pointSizeF() * 2.5);
    large.setBold(true);
    m_counts->setFont(large);
    QFont rows = m_table->font();
    rows.setPointSizeF(rows.pointSizeF() * 1.5);
    m_table->setFont(rows);
    // The constructor took the row height from the smaller font, so it is worked out again; the
    // enlarged text would not fit otherwise.
    m_table->verticalHeader()->setDefaultSectionSize(QFontMetrics(rows).height() + 8);
    UpdateButtons();
}

void ProgramAllDialog::SetLedgerLocation(const std::string& location)
{
    m_ledgerLocation = location;
    m_ledger->setText(Q(LocationShown(location)));
}

// Gives m_rows a new list and redraws everything that depends on it: the table, the counts, the
// status and the buttons.
void ProgramAllDialog::RefreshBoards()
{
    // The events of a run update rows by index, so the list must not be replaced under them.
    if (Running())
        return;
    if (m_arrivals->isChecked()) {
        // The table starts empty in this mode; its rows come later, from the worker's events
        // through OnEvent.
        m_rows.Reset({});
        ShowAllRows();
        ShowCounts();
        ShowStatus(QStringLiteral("Start waits for boards: each one that is plugged in is programmed once."));
        UpdateButtons();
        return;
    }
    std::vector<BoardLeftOut> leftOut;
    const Backend backend = InstalledBackend();
    // Without a backend the list stays empty and the status reports no device. Boards that cannot
    // be used come back in leftOut, and Reset gets both lists.
    std::vector<BoardTarget> boards = backend ? AttachedBoards(backend, &leftOut) : std::vector<BoardTarget>{};
    // Labels go in before Reset, so the table shows them and Start, which copies row.where, hands
    // them on to the run.
    if (m_recipe)
        for (BoardTarget& board : boards)
            board.where = LabelledPlace(*m_recipe, board.where);
    m_rows.Reset(boards, leftOut);
    ShowAllRows();
    ShowCounts();
    // Only boards are counted here: 3 in boards and 1 in leftOut read as "3 attached boards
    // ready."
    ShowStatus(
        boards.empty()
            ? QStringLiteral("No Vexa device attached.")
            : QStringLiteral("%1 attached board%2 ready.").arg(boards.size()).arg(boards.size() == 1 ? "" : "s"));
    UpdateButtons();
}

void ProgramAllDialog::Browse()
{
    OpenFileRequest request;
    request.title = "EEPROM Image";
    request.filter = "FirmwareFiles (*.bix)|*.bix|AllFiles (*.*)|*.*||";
    request.defaultExtension = "bix";
    // The chooser is given what the field holds now; if nothing is chosen, the field keeps its
    // text.
    request.initialLocation = m_image->text().toStdString();
    if (const auto chosen = m_app.Ui().ChooseOpenFile(request))
        m_image->setText(Q(*chosen));
}

void ProgramAllDialog::ChooseRecipe()
{
    OpenFileRequest request;
    request.title = "Recipe";
    request.filter = "Recipes (*.json)|*.json|AllFiles (*.*)|*.*||";
    request.defaultExtension = "json";
    const auto chosen = m_app.Ui().ChooseOpenFile(request);
    if (!chosen)
        return;
    std::string error;
    if (const auto recipe = LoadRecipe(*chosen, error)) {
        UseRecipe(*recipe);
        // UseRecipe ends in RefreshBoards, which writes the board count to m_status. Putting the
        // recipe's name in front keeps both, as in "Recipe X: 2 attached boards ready."
        ShowStatus(Q("Recipe " + recipe->name + ": " + m_status->text().toStdString()));
    } else {
        // A recipe that does not load changes nothing but the status line; the window keeps the
        // job it had.
        ShowStatus(Q(error), true);
    }
}

// Gathers options and boards from the recipe or the widgets and hands them to the worker. Each
// refusal returns before the worker is started, so it leaves only a message behind.
void ProgramAllDialog::Start()
{
    if (Running())
        return;
    // Boards may have come or gone since the last listing, and the table may still show the last
    // run's results. The loop below takes only rows that stand at Attached.
    RefreshBoards();
    // Trimmed, so a field of blanks counts as empty.
    const std::string image = m_image->text().trimmed().toStdString();
    if (image.empty()) {
        ShowStatus(QStringLiteral("Choose the EEPROM image first."), true);
        return;
    }
    const std::string host = QSysInfo::machineHostName().toStdString();
    ProductionOptions options;
    if (m_recipe) {
        options = RecipeRunOptions(*m_recipe, host);
    } else {
        options.imagePath = image;
        options.verify = m_verify->isChecked();
        options.station = host;
    }
    // OnEvent passes this to Apply with each event, so it is set before the worker starts. It
    // comes from the options, not the box, because with a recipe the options decide.
    m_verifyRun = options.verify;
    ProductionBoards boards;
    QString going;
    if (m_arrivals->isChecked()) {
        const Backend backend = InstalledBackend();
        if (!backend) {
            ShowStatus(
                QStringLiteral("These devices do not tell when boards arrive: program them all at once instead."),
                true);
            return;
        }
        boards = ArrivingBoards(backend);
        if (m_recipe)
            LabelPlaces(*m_recipe, boards);
        // How many boards will come is not known when a station starts, so serials are reserved
        // board by board.
        options.reservation = SerialReservation::EachBoard;
        going = QStringLiteral("Waiting for boards: plug them in one after another. Stop ends the station.");
    } else {
        // The run is built from the rows the user sees. Rows in another state are passed over: 4
        // rows of which 3 are Attached give a run of 3.
        for (const ProductionRow& row : m_rows.Rows())
            if (row.state == ProductionRow::State::Attached)
                boards.present.push_back({row.device, row.where});
        if (boards.present.empty()) {
            ShowStatus(QStringLiteral("No Vexa device attached: nothing to program."), true);
            return;
        }
        const std::size_t count = boards.present.size();
        going = QStringLiteral("Programming %1 board%2...").arg(count).arg(count == 1 ? "" : "s");
        // A short tray does not hold the run back: the notice only goes in front of the status
        // text.
        if (m_recipe)
            if (const std::string shortTray = TrayShortNotice(*m_recipe, count); !shortTray.empty())
                going = Q(shortTray) + QStringLiteral(": ") + going;
    }
    // Comes before UpdateButtons, which asks Running() whether Start or Stop is to be enabled.
    m_worker.Start(options, m_ledgerLocation, boards);
    ShowStatus(going);
    UpdateButtons();
}

void ProgramAllDialog::Stop()
{
    if (!Running())
        return;
    // Only a request: the call does not wait for the boards, and OnFinished sets the buttons when
    // the run has ended.
    m_worker.RequestStop();
    ShowStatus(QStringLiteral("Stopping: boards end between two steps..."));
    // Greyed directly, since UpdateButtons would leave Stop enabled for as long as Running() is
    // true.
    m_stop->setEnabled(false);
}

void ProgramAllDialog::OnEvent(const ProductionEvent& event)
{
    // Apply returns the index of the row it changed, so one row is redrawn and not the table. For
    // a board that has just arrived the row may be new, and ShowRow then extends the table.
    ShowRow(m_rows.Apply(event, m_verifyRun));
    if (event.kind == ProductionEvent::Kind::Finished)
        ShowCounts();
}

// Counts the rows afresh on each call, so no running totals can drift. The first three figures
// appear even at zero, the others only when there are some: 5 passed and 1 already programmed read
// "Passed: 5   Failed: 0   Interrupted: 0   Already programmed: 1".
void ProgramAllDialog::ShowCounts()
{
    using State = ProductionRow::State;
    QString text = QStringLiteral("Passed: %1   Failed: %2   Interrupted: %3")
                       .arg(m_rows.Count(State::Passed))
                       .arg(m_rows.Count(State::Failed))
                       .arg(m_rows.Count(State::Interrupted));
    if (const std::size_t already = m_rows.Count(State::AlreadyProgrammed))
        text += QStringLiteral("   Already programmed: %1").arg(already);
    if (const std::size_t unrecorded = m_rows.Count(State::Unrecorded))
        text += QStringLiteral("   Not recorded in the ledger: %1").arg(unrecorded);
    m_counts->setText(text);
}

void ProgramAllDialog::OnFinished(const ProductionSummary& summary)
{
    // An error in the summary concerns the whole run, so all rows are redrawn after
    // MarkNotProgrammed and no duration is shown.
    if (!summary.error.empty()) {
        m_rows.MarkNotProgrammed();
        ShowAllRows();
        ShowStatus(Q("Nothing was programmed: " + summary.error), true);
    } else {
        using State = ProductionRow::State;
        // Decides the colour of the closing line: 9 passed and 1 failed make it red, while boards
        // that were already programmed do not.
        const bool trouble =
            summary.unrecorded > 0 || m_rows.Count(State::Failed) > 0 || m_rows.Count(State::Interrupted) > 0;
        ShowStatus(QStringLiteral("Done in %1 s.").arg(summary.seconds, 0, 'f', 1), trouble);
    }
    ShowCounts();
    UpdateButtons();
}

void ProgramAllDialog::ShowRow(std::size_t index)
{
    const ProductionRow& row = m_rows.Rows()[index];
    // Only ever grows the table: index 3 with 3 rows makes it 4. The index must already exist in
    // m_rows.
    if (index >= static_cast<std::size_t>(m_table->rowCount()))
        m_table->setRowCount(static_cast<int>(index + 1));
    // The order must follow the Column enum, whose values index this array in the loop below.
    const std::string texts[ColumnCount] = {row.device, row.where, row.serial, row.progress, row.result};
    const QColor tint = Tint(row.state);
    for (int column = 0; column < ColumnCount; ++column) {
        QTableWidgetItem* item = m_table->item(static_cast<int>(index), column);
        if (!item) {
            item = new QTableWidgetItem;
            m_table->setItem(static_cast<int>(index), column, item);
        }
        item->setText(Q(texts[column]));
        item->setToolTip(column == ColResult ? Q(row.result) : QString());
        // Items are reused from one state to the next, so without a tint both brushes are cleared;
        // the colour of the earlier state would stay otherwise.
        item->setBackground(tint.isValid() ? QBrush(tint) : QBrush());
        item->setForeground(tint.isValid() ? QBrush(Qt::black) : QBrush());
    }
}

void ProgramAllDialog::ShowAllRows()
{
    // Also drops surplus rows of a longer list, which ShowRow would leave standing.
    m_table->setRowCount(static_cast<int>(m_rows.Rows().size()));
    for (std::size_t i = 0; i < m_rows.Rows().size(); ++i)
        ShowRow(i);
}

void ProgramAllDialog::ShowStatus(const QString& text, bool problem)
{
    m_status->setText(text);
    // An empty style sheet takes back the red of an earlier problem.
    m_status->setStyleSheet(problem ? QStringLiteral("color: #b00000;") : QString());
}

// Works out the enabled states from Running(), m_recipe and m_operator, so it has to be called
// after those have changed.
void ProgramAllDialog::UpdateButtons()
{
    const bool running = Running();
    m_start->setEnabled(!running);
    m_stop->setEnabled(running);
    m_image->setEnabled(!running);
    m_browse->setEnabled(!running);
    m_verify->setEnabled(!running && !m_recipe); // a recipe fixes it
    m_arrivals->setEnabled(!running && !m_operator);
}

void ProgramAllDialog::showEvent(QShowEvent* event)
{
    // Boards may have changed since the window was built or last shown. During a run this returns
    // at once, so showing the window again leaves the rows alone.
    RefreshBoards();
    QDialog::showEvent(event);
}

// Closing during a run stops it and waits for its boards, boundedly; the window then goes.
void ProgramAllDialog::reject()
{
    // The Close button, Escape and the title bar's close all arrive here, so each of them stops a
    // run before the dialog goes.
    if (Running()) {
        ShowStatus(QStringLiteral("Stopping..."));
        m_worker.StopAndWait(m_worker.closeWait);
    }
    QDialog::reject();
}

} // namespace varnel
