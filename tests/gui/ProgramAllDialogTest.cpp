// File > "Program All Devices..." on simulated boards and a throw-away SQLite ledger: the
// table follows the boards, the window answers while they are written, Stop and an unusable
// ledger end the run as they should.
#include "GuiFixture.h"
#include "TempFolder.h"

#include "firmware/EepromSerial.h"
#include "gui/production/ProgramAllDialog.h"
#include "gui/shell/GuiIds.h"
#include "production/Ledger.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <fstream>
#include <set>

namespace varnel::test {
namespace {

using namespace std::chrono_literals;
using Col = ProgramAllDialog::Column;

// Builds the dialog directly on an application context, without the main frame that GuiFixture
// brings. Three boards, a recording user interface and a ledger in a temporary folder are set up
// for each test, so no test sees the serials or records of another.
class ProgramAllDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQApplication();
        sim = InstallSim("board,board,board");
        InstallBackend(BackendOf(sim));
        app.m_strAppDir = VARNEL_BIN_DIR;
        // Set before the dialog is created, because its verify box takes its starting state from
        // here.
        app.m_bVerifyEeprom = 1;
        dialog = std::make_unique<ProgramAllDialog>(app);
        dialog->SetLedgerLocation(folder / "ledger.sqlite");
        dialog->show();
    }
    void TearDown() override
    {
        // The dialog goes first, while the backend it uses is still installed.
        dialog.reset();
        InstallBackend({});
    }

    std::string Cell(int row, int column) const
    {
        const QTableWidgetItem* item = dialog->Table().item(row, column);
        // A missing item gets a text of its own, so it can't be mistaken for a cell that exists
        // and is empty.
        return item ? item->text().toStdString() : std::string("<none>");
    }
    bool Ends()
    {
        // False means the run was still going when the waiting time was over. It is true at once
        // when nothing is running, so tests also check what the run left behind.
        return ProcessEventsUntil([this] { return !dialog->Running(); });
    }
    // Keeps the window's events going for a while: long enough for a run to pass a stop on
    // to its boards (it looks every 50 ms).
    void Pump(std::chrono::milliseconds time)
    {
        // The condition is never met, so events are handled for the whole time given.
        ProcessEventsUntil([] { return false; }, time);
    }

    std::vector<LedgerRecord> Records()
    {
        // Opens the ledger file anew, so the records come from disk and not from the dialog. If
        // reading fails the list is empty, which callers notice when they check its size.
        Ledger ledger(folder / "ledger.sqlite");
        std::string error;
        EXPECT_TRUE(ledger.Open(error)) << error;
        return ledger.List({}, error).value_or(std::vector<LedgerRecord>{});
    }

    RecordingUserInterface ui;
    // Takes the user interface declared above it, so the order of these two members matters.
    AppContext app{ui};
    SimBackend sim;
    TempFolder folder;
    std::unique_ptr<ProgramAllDialog> dialog;
};

TEST_F(ProgramAllDialogTest, ThreeBoardsPassEachWithItsOwnSerialInTheTableTheEepromAndTheLedger)
{
    // The sample image beside the program and the Options menu's verify choice to start with.
    EXPECT_EQ(dialog->ImageEdit().text().toStdString(), VARNEL_BIN_DIR "/tolvane.bix");
    EXPECT_TRUE(dialog->VerifyBox().isChecked());
    EXPECT_EQ(dialog->LedgerLabel().text().toStdString(), "sqlite:" + (folder / "ledger.sqlite"));
    ASSERT_EQ(dialog->Table().rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(Cell(row, Col::ColDevice), "Vexa-" + std::to_string(row));
        EXPECT_EQ(Cell(row, Col::ColWhere), "sim " + std::to_string(row));
        EXPECT_EQ(Cell(row, Col::ColResult), "ready");
    }

    dialog->StartButton().click();
    // The click has returned while the run goes on, so the buttons must already have changed over:
    // no second start, but a stop.
    EXPECT_FALSE(dialog->StartButton().isEnabled());
    EXPECT_TRUE(dialog->StopButton().isEnabled());
    ASSERT_TRUE(Ends());

    // A set drops duplicates, so its size of 3 at the end means that no two boards share a serial.
    std::set<std::string> serials;
    for (int row = 0; row < 3; ++row) {
        const std::string serial = Cell(row, Col::ColSerial);
        EXPECT_EQ(Cell(row, Col::ColResult), "passed") << row;
        EXPECT_EQ(Cell(row, Col::ColProgress), "2 of 2 blocks, verify ok") << row;
        EXPECT_EQ(serial.size(), 10u);
        // The serial is read back from the simulated EEPROM. A board without one yields an empty
        // string, which fails the comparison and does not throw.
        EXPECT_EQ(SerialText(sim->Device(row)->Eeprom()).value_or(""), serial) << row;
        serials.insert(serial);
    }
    EXPECT_EQ(serials.size(), 3u);
    EXPECT_EQ(dialog->CountsLabel().text().toStdString(), "Passed: 3   Failed: 0   Interrupted: 0");
    EXPECT_TRUE(dialog->StatusLabel().text().startsWith(QStringLiteral("Done in ")))
        << dialog->StatusLabel().text().toStdString();
    EXPECT_TRUE(dialog->StartButton().isEnabled());
    EXPECT_FALSE(dialog->StopButton().isEnabled());

    const std::vector<LedgerRecord> records = Records();
    ASSERT_EQ(records.size(), 3u);
    for (const LedgerRecord& record : records) {
        EXPECT_EQ(record.status, "passed");
        EXPECT_EQ(record.verify, "ok");
        // The ledger must name the same serials as the table, not merely the same number of
        // boards.
        EXPECT_TRUE(serials.count(record.serial)) << record.serial;
    }
}

TEST_F(ProgramAllDialogTest, TheWindowAnswersWhileABoardIsStillBeingWritten)
{
    int ticks = 0;
    QTimer timer;
    // The timer fires only while the window's event loop is being served, so its ticks show
    // whether the window still responds.
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(5);
    std::vector<std::string> progressShown;
    // This signal comes for other changes to an item too, such as its colour, so a text may be
    // recorded more than once. The checks at the end therefore search for a text and do not
    // compare the whole list.
    QObject::connect(&dialog->Table(), &QTableWidget::itemChanged, [&](QTableWidgetItem* item) {
        if (item->column() == Col::ColProgress)
            progressShown.push_back(item->text().toStdString());
    });

    // Board 2's first request stays in the driver until the test lets it go.
    sim->Device(2)->BlockNextCall();
    dialog->StartButton().click();
    ASSERT_TRUE(sim->Device(2)->WaitUntilBlocked(5s));
    // Boards 0 and 1 finish while board 2 is held, so one slow board must not keep the others
    // waiting.
    ASSERT_TRUE(ProcessEventsUntil(
        [this] { return Cell(0, Col::ColResult) == "passed" && Cell(1, Col::ColResult) == "passed"; }));
    // Counting starts here, after the other boards are done, so the three further ticks fall in
    // the time when only the held board is left.
    const int ticksBefore = ticks;
    ASSERT_TRUE(ProcessEventsUntil([&] { return ticks >= ticksBefore + 3; }, 2s)) << "the timer stopped ticking";
    EXPECT_TRUE(dialog->Running());
    // The serial is reserved before the first request to the board gets through, so the row
    // already says so while its progress is still waiting.
    EXPECT_EQ(Cell(2, Col::ColResult), "serial reserved");
    EXPECT_EQ(Cell(2, Col::ColProgress), "waiting");
    // A row without an outcome has no tint yet: its result cell looks the same as its device cell.
    EXPECT_EQ(dialog->Table().item(2, Col::ColResult)->background().color(),
              dialog->Table().item(2, Col::ColDevice)->background().color());
    EXPECT_NE(dialog->Table().item(0, Col::ColResult)->background(),
              dialog->Table().item(2, Col::ColResult)->background())
        << "a passed row has its own colour beside its word";

    sim->Device(2)->ReleaseBlocked();
    ASSERT_TRUE(Ends());
    EXPECT_EQ(Cell(2, Col::ColResult), "passed");
    // Each block showed as it was written, and the read-back after the last.
    EXPECT_NE(std::find(progressShown.begin(), progressShown.end(), "block 1 of 2"), progressShown.end());
    EXPECT_NE(std::find(progressShown.begin(), progressShown.end(), "block 2 of 2, verifying"), progressShown.end());
}

TEST_F(ProgramAllDialogTest, StopEndsTheBoardsInProgressAsInterrupted)
{
    // Set before the start, so that the board is held at its very first request and nothing has
    // been written when the stop arrives.
    sim->Device(0)->BlockNextCall();
    dialog->StartButton().click();
    ASSERT_TRUE(sim->Device(0)->WaitUntilBlocked(5s));
    dialog->StopButton().click();
    // The button is greyed at once, although the run can't end until the held board is released.
    EXPECT_FALSE(dialog->StopButton().isEnabled());
    EXPECT_TRUE(dialog->StatusLabel().text().startsWith(QStringLiteral("Stopping")));
    // 200 ms covers several of the 50 ms looks. If the board were released before the stop had
    // reached it, it could go on and pass.
    Pump(200ms);
    sim->Device(0)->ReleaseBlocked();
    ASSERT_TRUE(Ends());

    EXPECT_EQ(Cell(0, Col::ColResult), "interrupted: stopped before the board was finished");
    EXPECT_EQ(SerialText(sim->Device(0)->Eeprom()), std::nullopt) << "nothing was written to the stopped board";
    EXPECT_TRUE(dialog->StartButton().isEnabled());
    std::size_t interrupted = 0;
    for (const LedgerRecord& record : Records()) {
        // A reservation must not be left open after the run: a stopped board's record has to be
        // closed with an outcome.
        EXPECT_NE(record.status, "reserved") << record.serial;
        interrupted += record.status == "interrupted";
    }
    // At least one, not exactly one: the other two boards are not held and may have passed before
    // the stop reached them.
    EXPECT_GE(interrupted, 1u);
}

TEST_F(ProgramAllDialogTest, ClosingDuringARunStopsItAndWaitsForIt)
{
    sim->Device(0)->BlockNextCall();
    dialog->StartButton().click();
    ASSERT_TRUE(sim->Device(0)->WaitUntilBlocked(5s));
    // A second thread has to release the board, because reject() below waits for the run and would
    // otherwise hold up the very thread that could let it go.
    std::thread release([this] {
        std::this_thread::sleep_for(200ms);
        sim->Device(0)->ReleaseBlocked();
    });
    dialog->reject();
    // A thread that is still joinable when it is destroyed ends the program, so it is joined
    // before anything is checked.
    release.join();
    EXPECT_FALSE(dialog->isVisible());
    // With no waiting time allowed, this can succeed only if the run's thread has already
    // finished.
    EXPECT_TRUE(dialog->Worker().StopAndWait(0ms)) << "the run's thread had ended when the window went";
    // Handles the events still queued, so that the table shows the last outcome before it is read.
    ASSERT_TRUE(Ends());
    EXPECT_EQ(Cell(0, Col::ColResult), "interrupted: stopped before the board was finished");
}

TEST_F(ProgramAllDialogTest, ALedgerThatCannotBeOpenedShowsWhyAndNothingIsProgrammed)
{
    // The temporary stream writes and closes the file within this statement. An ordinary file now
    // stands where the ledger's folder would have to be, so the ledger below it can't be opened.
    std::ofstream(folder / "plain-file") << "not a folder";
    dialog->SetLedgerLocation(folder / "plain-file/ledger.sqlite");
    dialog->StartButton().click();
    ASSERT_TRUE(Ends());

    const std::string status = dialog->StatusLabel().text().toStdString();
    // Only the beginning is compared, because the reason that follows is not fixed by this test.
    EXPECT_TRUE(status.starts_with(
        "Nothing was programmed: the ledger sqlite:" + (folder / "plain-file/ledger.sqlite") + " cannot be used"))
        << status;
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(Cell(row, Col::ColResult), "not programmed");
        EXPECT_EQ(Cell(row, Col::ColSerial), "");
        // Stricter than an unchanged EEPROM: not a single request may have gone to the board.
        EXPECT_TRUE(sim->Device(row)->RequestLog().empty()) << "Vexa-" << row << " was sent requests";
    }
}

TEST_F(ProgramAllDialogTest, WithoutAnImageOrABoardNothingStarts)
{
    // Three boards are attached here, so the empty image field is the one thing that can prevent
    // the start.
    dialog->ImageEdit().clear();
    dialog->StartButton().click();
    EXPECT_FALSE(dialog->Running());
    EXPECT_EQ(dialog->StatusLabel().text().toStdString(), "Choose the EEPROM image first.");

    // Browse fills the field with what the file dialog gives.
    ui.fileReplies.push_back(folder / "other.bix");
    // The button is found by its label, including the mnemonic mark. If none matched, nothing
    // would be clicked and the check of the field below would fail.
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("&Browse..."))
            button->click();
    EXPECT_EQ(dialog->ImageEdit().text().toStdString(), folder / "other.bix");

    for (unsigned n = 0; n < 3; ++n)
        sim->Device(n)->Unplug();
    // The start looks at the attached boards again, which is why the table drops from three rows
    // to none. The image field is filled by now, so the message is about the missing boards.
    dialog->StartButton().click();
    EXPECT_FALSE(dialog->Running());
    EXPECT_EQ(dialog->Table().rowCount(), 0);
    EXPECT_EQ(dialog->StatusLabel().text().toStdString(), "No Vexa device attached: nothing to program.");
}

// With "Program each board as it arrives" on, boards plugged in through the simulator's
// control, one after another, get a row each and pass; one unplugged and plugged back is
// already programmed and not written again.
class ProgramAllStationTest : public ProgramAllDialogTest {
protected:
    // Replaces the base class's SetUp instead of extending it, since this simulator needs a
    // control path and begins with a single board. The base class's TearDown still applies.
    void SetUp() override
    {
        EnsureQApplication();
        SimOptions options;
        options.presets = "board";
        options.realisticTiming = false;
        options.control = folder / "ctl";
        std::string error;
        sim = MakeSimBackend(options, error);
        // A fatal failure here keeps the test body from running without a backend or a dialog.
        ASSERT_TRUE(sim) << error;
        InstallBackend(BackendOf(sim));
        app.m_strAppDir = VARNEL_BIN_DIR;
        dialog = std::make_unique<ProgramAllDialog>(app);
        dialog->SetLedgerLocation(folder / "ledger.sqlite");
        dialog->show();
    }

    // A line into the control, as a script would write it.
    void Control(const std::string& line) { std::ofstream(folder / "ctl") << line << '\n'; }

    // Waits until the table holds exactly these results, row by row. A missing, extra or different
    // row keeps it waiting until time runs out, and then it returns false.
    bool RowsRead(const std::vector<std::string>& results)
    {
        return ProcessEventsUntil([&] {
            // Comparing the sizes first also keeps the index into the expected results within
            // range.
            if (dialog->Table().rowCount() != static_cast<int>(results.size()))
                return false;
            for (int row = 0; row < dialog->Table().rowCount(); ++row)
                if (Cell(row, Col::ColResult) != results[static_cast<std::size_t>(row)])
                    return false;
            return true;
        });
    }
};

TEST_F(ProgramAllStationTest, EachBoardPluggedInGetsARowAndPassesOnce)
{
    dialog->ArrivalsSwitch().setChecked(true);
    // The board is attached already, yet it is not listed: in this mode a row appears when the run
    // meets the board.
    EXPECT_EQ(dialog->Table().rowCount(), 0) << "rows come with arrivals";
    dialog->StartButton().click();
    ASSERT_TRUE(dialog->Running());
    // The board present at the start is the first arrival.
    ASSERT_TRUE(RowsRead({"passed"}));
    Control("plug board");
    // The next board is plugged in only after the previous one has passed, so row numbers and
    // device numbers agree in the checks below.
    ASSERT_TRUE(RowsRead({"passed", "passed"}));
    Control("plug board");
    ASSERT_TRUE(RowsRead({"passed", "passed", "passed"}));
    EXPECT_TRUE(dialog->Running()) << "the station waits for more";
    EXPECT_EQ(dialog->CountsLabel().text().toStdString(), "Passed: 3   Failed: 0   Interrupted: 0");

    std::set<std::string> serials;
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(Cell(row, Col::ColDevice), "Vexa-" + std::to_string(row));
        EXPECT_EQ(SerialText(sim->Device(static_cast<unsigned>(row))->Eeprom()).value_or(""),
                  Cell(row, Col::ColSerial));
        serials.insert(Cell(row, Col::ColSerial));
    }
    EXPECT_EQ(serials.size(), 3u);

    // Out and in again: a new arrival whose EEPROM holds a serial the ledger has as passed.
    Control("unplug Vexa-1");
    Control("plug Vexa-1");
    // The serial comes from the board's first row. Coming back adds a row of its own at the end
    // and leaves the first one as it was.
    const std::string again = "already programmed, serial " + Cell(1, Col::ColSerial);
    ASSERT_TRUE(RowsRead({"passed", "passed", "passed", again}));
    EXPECT_EQ(dialog->CountsLabel().text().toStdString(),
              "Passed: 3   Failed: 0   Interrupted: 0   Already programmed: 1");
    // Each outcome has its tint beside its words.
    EXPECT_NE(dialog->Table().item(3, Col::ColResult)->background(),
              dialog->Table().item(1, Col::ColResult)->background());

    // Such a run does not end by itself, so Stop is the normal way out. No board is in progress at
    // this point, and the status reads as done, not as interrupted.
    dialog->StopButton().click();
    ASSERT_TRUE(Ends());
    EXPECT_TRUE(dialog->StatusLabel().text().startsWith(QStringLiteral("Done in ")));
    std::size_t passed = 0;
    for (const LedgerRecord& record : Records())
        passed += record.status == "passed";
    EXPECT_EQ(passed, 3u) << "the board that came back was not recorded again";
}

// The File menu offers the dialog with a mnemonic of its own, and the command opens it.
class ProgramAllMenuTest : public GuiFixture {};

TEST_F(ProgramAllMenuTest, TheFileMenuOpensTheDialogOnTheAttachedBoards)
{
    Start("board,board");
    // The File menu is the first one. The mark before the "g" in the text compared below sets its
    // mnemonic, so a changed letter fails the test as well.
    QMenu* file = Frame().CurrentMenus().at(0);
    bool listed = false;
    for (QAction* action : file->actions())
        listed |= action->text() == QStringLiteral("Pro&gram All Devices...");
    EXPECT_TRUE(listed);
    Frame().OnCommand(Cmd::FileProgramAllDevs);
    ProgramAllDialog* dialog = Frame().ProgramAllWindow();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Program All Devices"));
    EXPECT_EQ(dialog->Table().rowCount(), 2);
    Frame().OnCommand(Cmd::FileProgramAllDevs);
    // The same pointer shows that the command brings back the existing window and does not create
    // a second one.
    EXPECT_EQ(Frame().ProgramAllWindow(), dialog) << "one dialog, shown again";
}

} // namespace
} // namespace varnel::test

namespace varnel::test {
namespace {

// A recipe for the sample image beside a copy of it, with the hash it has or another.
std::string WriteRecipe(const TempFolder& folder, bool approved)
{
    // Copies the loader together with the image, so that the folder holds both files a download
    // needs.
    for (const char* name : {"tolvane.bix", "extload.bix"}) {
        std::ifstream in(std::string(VARNEL_BIN_DIR "/") + name, std::ios::binary);
        folder.Write(name, std::vector<char>(std::istreambuf_iterator<char>(in), {}));
    }
    std::ifstream image(folder / "tolvane.bix", std::ios::binary);
    const std::vector<char> bytes(std::istreambuf_iterator<char>(image), {});
    // The approved hash is computed from the copied file. The other one is 64 times "f": as long
    // as a SHA-256 in hex, so the recipe still loads, but it does not match the image.
    const std::string sha =
        approved ? QCryptographicHash::hash(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                            QCryptographicHash::Sha256)
                       .toHex()
                       .toStdString()
                 : std::string(64, 'f');
    // The image is named without a folder because its copy lies beside the recipe. The port entry
    // gives "sim 0" the label "socket 1" and leaves the other two boards without one.
    return folder.Write("line.json", R"({"name": "widget", "image": "tolvane.bix", "sha256": ")" + sha +
                                         R"(", "station": "line 2", "ports": {"sim 0": "socket 1"}})");
}

TEST_F(ProgramAllDialogTest, ARecipeFixesTheJobAndLabelsThePorts)
{
    std::string error;
    const auto recipe = LoadRecipe(WriteRecipe(folder, true), error);
    ASSERT_TRUE(recipe) << error;
    dialog->UseRecipe(*recipe);
    // The recipe decides the image and the verify choice, so neither may be changed by hand any
    // more.
    EXPECT_TRUE(dialog->ImageEdit().isReadOnly());
    EXPECT_FALSE(dialog->VerifyBox().isEnabled());
    // The label comes first and the port stays readable in brackets.
    EXPECT_EQ(Cell(0, Col::ColWhere), "socket 1 (sim 0)");
    dialog->Start();
    ASSERT_TRUE(Ends());
    const auto records = Records();
    ASSERT_EQ(records.size(), 3u);
    for (const LedgerRecord& record : records) {
        // The station name travels from the recipe into the record of every board, including the
        // two without a port label.
        EXPECT_EQ(record.station, "line 2");
        EXPECT_EQ(record.status, "passed");
    }
}

TEST_F(ProgramAllDialogTest, OperatorModeShowsNoSettingsAndARecipeWithAnotherHashProgramsNothing)
{
    std::string error;
    const auto recipe = LoadRecipe(WriteRecipe(folder, false), error);
    ASSERT_TRUE(recipe) << error;
    // Taken before operator mode is entered, as the measure for the larger counts text below.
    const int normalSize = dialog->CountsLabel().font().pointSize();
    dialog->UseRecipe(*recipe);
    dialog->EnterOperatorMode();
    // The list names the base class because pointers to different widget classes would not give it
    // a common type.
    for (QWidget* setting : std::initializer_list<QWidget*>{&dialog->VerifyBox(), &dialog->ArrivalsSwitch()})
        EXPECT_FALSE(setting->isVisible());
    EXPECT_TRUE(dialog->ArrivalsSwitch().isChecked()); // boards as they arrive
    EXPECT_GT(dialog->CountsLabel().font().pointSize(), normalSize);
    dialog->Start();
    ASSERT_TRUE(Ends());
    // Looks for the decisive words only, so the rest of the message may change.
    EXPECT_NE(dialog->StatusLabel().text().toStdString().find("not the approved"), std::string::npos);
    // An empty ledger means that the hash is compared before any serial is reserved, so a rejected
    // image uses up no numbers.
    EXPECT_TRUE(Records().empty());
    for (unsigned number = 0; number < 3; ++number)
        EXPECT_FALSE(SerialText(sim->Device(number)->Eeprom()).has_value());
}

} // namespace
} // namespace varnel::test
