// Renders the main window with a control panel window (also in full), the same after
// programming the sample EEPROM image, the options sheet, the About box, a split hex editor, a
// device tree, the USB Devices window, the Program All Devices dialog (after a run, and as a
// station) and the Ledger window (its records and its charts) into PNG files, for review. Runs headless (QT_QPA_PLATFORM=offscreen).
//   varnel_screenshot OUTPUT_DIR
#include "app/AppSettings.h"
#include "app/BackendChoice.h"
#include "gui/debugger/DebuggerWindow.h"
#include "gui/debugger/SourceView.h"
#include "gui/devices/SplitterFrame.h"
#include "gui/devices/UsbDevicesWindow.h"
#include "gui/dialogs/AboutBox.h"
#include "gui/dialogs/OptionsSheet.h"
#include "gui/hexedit/HxEdDoc.h"
#include "gui/hexedit/HxEdFrm.h"
#include "gui/ledger/LedgerCharts.h"
#include "gui/ledger/LedgerWindow.h"
#include "gui/panel/PanelWindow.h"
#include "gui/production/ProgramAllDialog.h"
#include "gui/shell/GuiApp.h"
#include "gui/shell/GuiIds.h"
#include "gui/shell/GuiResources.h"
#include "gui/shell/GuiUserInterface.h"
#include "gui/shell/MainFrame.h"
#include "panel/CommandIds.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmDoc.h"
#include "panel/view/TolmView.h"
#include "panel/view/UiThread.h"
#include "platform/DriverApi.h"
#include "production/Ledger.h"
#include "sim/SimBackend.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVariant>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>

using namespace varnel;

namespace {

// Answers every box with OK and file dialogs from a list (then Cancel); progress and results
// go to the main window's status bar as on the desktop.
class ScriptedUi : public GuiUserInterface {
public:
    MessageResult ShowMessage(const MessageBoxRequest&) override { return MessageResult::Ok; }
    std::optional<std::string> ChooseOpenFile(const OpenFileRequest&) override
    {
        if (files.empty())
            return std::nullopt;
        std::string next = files.front();
        files.pop_front();
        return next;
    }
    std::optional<std::string> ChooseSaveFile(const SaveFileRequest&) override { return std::nullopt; }
    std::deque<std::string> files;
};

// Lets the requests of every control panel finish, within a few seconds.
void SettleAll(GuiApplication& gui)
{
    for (int round = 0; round < 500; ++round) {
        bool busy = false;
        for (CTolmDoc* doc : gui.App().ControlPanels().ControlPanels())
            busy |= doc->Frame().m_nPendingOps > 0 || doc->Frame().m_wndPendingList.EntryCount() > 0;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!busy)
            return;
        QThread::msleep(10);
    }
}

bool Save(QWidget& widget, const QDir& out, const char* name)
{
    widget.show();
    QApplication::processEvents();
    const bool ok = widget.grab().save(out.filePath(QString::fromLatin1(name)));
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(out.filePath(QString::fromLatin1(name))));
    return ok;
}

// Keeps the windows going until the condition holds or a minute has passed.
bool WaitFor(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return true;
}

// Works in a folder until the end of the scope.
class WorkingFolder {
public:
    explicit WorkingFolder(const QString& folder) : m_before(QDir::currentPath()) { QDir::setCurrent(folder); }
    ~WorkingFolder() { QDir::setCurrent(m_before); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    QString m_before;
};

std::string ResultOf(const ProgramAllDialog& dialog, std::size_t row)
{
    const auto& rows = dialog.Rows().Rows();
    return row < rows.size() ? rows[row].result : std::string();
}

// File > Program All Devices on four simulated boards, after the run; then the same dialog as
// a station while boards come and go: one passes, one leaves mid-job, one comes back already
// programmed, one is being written. Each with a ledger of its own.
bool SaveProgramAll(CMainFrame& frame, const QDir& out)
{
    BackendChoice boards;
    boards.simPresets = "board,board,board,board";
    std::string error;
    const Backend backend = MakeBackend(boards, error);
    if (!backend)
        return false;
    InstallBackend(backend);
    // The pictures show paths as a line engineer would type them, relative to a working folder,
    // not a folder of the machine that made them.
    QTemporaryDir lineDir;
    // The image and the loader that goes beside it.
    const QString programs = QString::fromStdString(FolderOf(RunningProgramPath()));
    for (const QString& name : {QStringLiteral("tolvane.bix"), QStringLiteral("extload.bix")})
        if (!QFile::copy(programs + QLatin1Char('/') + name, lineDir.filePath(name)))
            return false;
    const WorkingFolder inLine(lineDir.path());
    frame.OnCommand(Cmd::FileProgramAllDevs);
    ProgramAllDialog& dialog = *frame.ProgramAllWindow();
    dialog.ImageEdit().setText(QStringLiteral("tolvane.bix"));
    dialog.SetLedgerLocation("ledger.sqlite");
    dialog.VerifyBox().setChecked(true);
    dialog.resize(760, 340);
    dialog.Start();
    bool ok = WaitFor([&] { return !dialog.Running(); }) && Save(dialog, out, "program-all.png");

    boards.simPresets = "board";
    const Backend station = MakeBackend(boards, error);
    const auto& sim = station.sim;
    if (!sim)
        return false;
    InstallBackend(station);
    dialog.SetLedgerLocation("station.sqlite");
    dialog.ArrivalsSwitch().setChecked(true);
    dialog.Start();
    const auto plug = [&] { return sim->AddDevice("board", error).value_or(0); };
    ok &= WaitFor([&] { return ResultOf(dialog, 0) == "passed"; });
    plug();
    ok &= WaitFor([&] { return ResultOf(dialog, 1) == "passed"; });
    const unsigned leaving = plug();
    ok &= WaitFor([&] { return ResultOf(dialog, 2) == "programming"; });
    sim->Device(leaving)->Unplug();
    ok &= WaitFor([&] { return ResultOf(dialog, 2).starts_with("failed"); });
    sim->Device(1)->Unplug();
    sim->Device(1)->Replug();
    ok &= WaitFor([&] { return ResultOf(dialog, 3).starts_with("already"); });
    plug();
    ok &= WaitFor([&] { return ResultOf(dialog, 4) == "programming"; });
    ok &= Save(dialog, out, "station.png");
    dialog.Stop();
    ok &= WaitFor([&] { return !dialog.Running(); });
    dialog.hide();
    return ok;
}

// A day shift of three stations: a record every 4 minutes over 8 hours, one station with a
// loose socket in the afternoon, and some boards tried again.
bool FillShift(const std::string& path)
{
    {
        Ledger ledger(path);
        std::string error;
        if (!ledger.Open(error))
            return false;
    }
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("screenshot-fill"));
        db.setDatabaseName(QString::fromStdString(path));
        ok = db.open() && db.transaction();
        const char* const reasons[] = {"device left during block 2", "EEPROM verify: byte 0x0010 differs",
                                       "loader: Endpoint Error"};
        for (int i = 0; ok && i < 360; ++i) {
            const int station = i % 3, minute = i * 4 / 3;
            const bool loose = station == 2 && minute > 300 && minute < 400 && i % 4 != 0;
            const bool failed = loose || i % 29 == 0;
            const QString started = QStringLiteral("2026-12-18T%1:%2:%3.000Z")
                                        .arg(6 + minute / 60, 2, 10, QLatin1Char('0'))
                                        .arg(minute % 60, 2, 10, QLatin1Char('0'))
                                        .arg(i * 7 % 60, 2, 10, QLatin1Char('0'));
            QString ended = started;
            ended.replace(17, 2, QStringLiteral("%1").arg(i * 7 % 60 / 2 + 20 + i % 9, 2, 10, QLatin1Char('0')));
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral(
                "INSERT INTO boards (serial, serial_kind, image_name, image_sha256, ids, location, station, host, "
                "pid, started_at, ended_at, blocks, verify, status, reason, program_version, recipe, retry_of) "
                "VALUES (?, 'sequence', 'tolvane.bix', 'de90bcc3f26c7aa5208b27a8822b98a4459806d074e86250e79e9a651ffd0ab3'"
                ", '1209:0001', ?, ?, 'line-pc', 4242, ?, ?, 2, ?, ?, COALESCE(?, ''), '0.1.0', 'tolvane-rev-b', ?)"));
            insert.addBindValue(QStringLiteral("%1").arg(1000 + i, 10, 10, QLatin1Char('0')));
            insert.addBindValue(QStringLiteral("bus 1 port %1").arg(station + 1));
            insert.addBindValue(QStringLiteral("line-%1").arg(station + 1));
            insert.addBindValue(started);
            insert.addBindValue(ended);
            insert.addBindValue(failed ? QStringLiteral("failed") : QStringLiteral("ok"));
            insert.addBindValue(failed ? QStringLiteral("failed") : QStringLiteral("passed"));
            insert.addBindValue(failed ? QString::fromLatin1(reasons[loose ? 0 : i % 3]) : QString());
            insert.addBindValue(i >= 3 && i % 29 == 3
                                    ? QVariant(QStringLiteral("%1").arg(1000 + i - 3, 10, 10, QLatin1Char('0')))
                                    : QVariant(QMetaType(QMetaType::QString)));
            ok = insert.exec();
        }
        ok = ok && db.commit();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("screenshot-fill"));
    return ok;
}

// File > Ledger... on that shift: the records, filtered to the failures, and the charts.
bool SaveLedger(GuiUserInterface& ui, const QDir& out)
{
    QTemporaryDir ledgerDir;
    const std::string path = ledgerDir.filePath(QStringLiteral("ledger.sqlite")).toStdString();
    if (!FillShift(path))
        return false;
    LedgerWindow window(path, ui);
    window.setWindowTitle(QStringLiteral("Ledger - /var/lib/varnel/ledger.sqlite"));
    window.resize(1000, 560);
    window.SetFilter(QString(), QString(), QStringLiteral("failed"), QString(), QString());
    bool ok = Save(window, out, "ledger-window.png");
    window.SetFilter(QString(), QString(), QString(), QString(), QString());
    window.resize(820, 900);
    window.Tabs().setCurrentWidget(&window.Charts());
    ok &= Save(window, out, "ledger-charts.png");
    return ok;
}

} // namespace

// The firmware debugger halted on the vendor request handler of a C firmware built here with
// sdcc, beside the control panel that downloaded it and sent the request.
bool SaveDebugger(CMainFrame& frame, GuiApplication& gui, ScriptedUi& ui, const QDir& out)
{
    QTemporaryDir work;
    const QString source = QStringLiteral(VARNEL_DEBUG_PROGRAMS "/usbecho.c");
    QFile::copy(source, work.filePath(QStringLiteral("usbecho.c")));
    const std::string build = "cd '" + work.path().toStdString() +
                              "' && sdcc -mmcs51 --debug --code-size 0x2000 --xram-loc 0x3000 --xram-size 0x1000 "
                              "usbecho.c >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0 ||
        !QFile::copy(work.filePath(QStringLiteral("usbecho.ihx")), work.filePath(QStringLiteral("usbecho.hex")))) {
        std::fprintf(stderr, "varnel_screenshot: sdcc could not build usbecho.c\n");
        return false;
    }
    CTolmDoc& doc = *gui.App().ControlPanels().ControlPanels().front();
    PanelWindow* panel = frame.PanelOf(doc);
    frame.OnCommand(Cmd::OptionsAllCommands);
    ui.files.push_back(work.filePath(QStringLiteral("usbecho.hex")).toStdString());
    frame.OnCommand(Id::Download);
    SettleAll(gui);
    frame.OnCommand(Cmd::DebugFirmware);
    DebuggerWindow* debugger = frame.DebuggerOf(doc.View().GetCurrentDeviceName());
    if (!debugger || !debugger->LoadSymbols(work.filePath(QStringLiteral("usbecho.cdb")).toStdString()))
        return false;
    const QStringList lines = debugger->Source().toPlainText().split(QLatin1Char('\n'));
    const int handler =
        static_cast<int>(lines.indexOf(QRegularExpression(QStringLiteral(".*send_report\\(SETUPDAT.*")))) + 1;
    debugger->Source().marginClicked(handler);
    debugger->WatchEntry().setText(QStringLiteral("requests"));
    emit debugger->WatchEntry().returnPressed();
    doc.Frame().m_wndVenReq.SetText("0xB6");
    doc.Frame().m_wndVenLength.SetText("18");
    doc.Frame().m_wndVenDir.Select(0);
    panel->ButtonAction(Id::VendorRequest)->trigger();
    for (int round = 0; round < 500 && !panel->Note().startsWith(QStringLiteral("waiting")); ++round) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    frame.MdiArea().tileSubWindows();
    QApplication::processEvents();
    const bool ok = Save(frame, out, "debugger.png");
    debugger->ActionOf(DebuggerWindow::Command::Continue)->trigger();
    SettleAll(gui);
    debugger->parentWidget()->close();
    frame.OnCommand(Cmd::OptionsAllCommands);
    return ok;
}

int main(int argc, char** argv)
{
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication qtApp(argc, argv);
    InitGuiResources();
    UiThread::Attach();
    if (argc < 2) {
        std::fprintf(stderr, "usage: varnel_screenshot OUTPUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    std::string error;
    const Backend backend = MakeBackend(BackendChoice{}, error);
    if (!backend) {
        std::fprintf(stderr, "varnel_screenshot: %s\n", error.c_str());
        return 2;
    }
    InstallBackend(backend);

    QTemporaryDir settingsDir;
    QSettings store(settingsDir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    ScriptedUi ui;
    bool ok = true;
    {
        GuiApplication gui(ui, store, HelpTargets{}, [](const QUrl&) { return false; });
        gui.reader = {[] { return 1; }, [] {}};
        gui.InitInstance({"varnel"}, {"varnel"}, RunningProgramPath());
        CMainFrame& frame = *gui.MainFrame();
        frame.resize(1180, 820);
        SettleAll(gui);
        ok &= Save(frame, out, "main-window.png");
        // The full control panel, as --all-commands or Options > Enable All Commands shows it.
        frame.OnCommand(Cmd::OptionsAllCommands);
        ok &= Save(frame, out, "main-window-all-commands.png");
        frame.OnCommand(Cmd::OptionsAllCommands);

        // The main job: the sample image programmed, its result in the status bar.
        ui.files.push_back(FolderOf(RunningProgramPath()) + "/tolvane.bix");
        frame.OnCommand(Id::LoadEeprom);
        SettleAll(gui);
        ok &= Save(frame, out, "eeprom-done.png");
        ok &= SaveDebugger(frame, gui, ui, out);

        frame.runPropertySheet = [&](CMyPropertySheet& sheet) {
            ok &= Save(sheet, out, "options-general.png");
            sheet.Tabs().setCurrentIndex(1);
            ok &= Save(sheet, out, "options-paths.png");
            return int(QDialog::Rejected);
        };
        frame.OnOptionsProperties();
        frame.runAboutBox = [&](CAboutDlg& about) {
            ok &= Save(about, out, "about.png");
            return int(QDialog::Accepted);
        };
        frame.OnAppAbout();

        // The monitor firmware in a hex editor, split into two columns on the same text.
        Document* hex = gui.App().HexEditors().OpenNewDocument();
        auto* hexFrame = hex ? qobject_cast<CHxEdFrm*>(frame.SubWindowOf(*hex)) : nullptr;
        ok &= hexFrame != nullptr;
        if (hexFrame) {
            QFile firmware(QString::fromStdString(gui.App().m_strMonFileName));
            if (firmware.open(QIODevice::ReadOnly))
                static_cast<CHxEdDoc*>(hex)->Text().setPlainText(QString::fromLatin1(firmware.readAll()));
            hexFrame->resize(900, 420);
            hexFrame->SplitColumns();
            ok &= Save(*hexFrame, out, "hexedit-split.png");
        }
        Document* tree = gui.App().DeviceTrees().OpenNewDocument();
        auto* treeFrame = tree ? qobject_cast<CSplitterFrame*>(frame.SubWindowOf(*tree)) : nullptr;
        ok &= treeFrame != nullptr;
        if (treeFrame) {
            treeFrame->resize(440, 360);
            ok &= Save(*treeFrame, out, "device-tree.png");
        }
        // View > USB Devices: the attached board with one of its endpoints selected.
        frame.OnCommand(Cmd::ViewUsbDevices);
        QMdiSubWindow* usbSub = frame.MdiArea().activeSubWindow();
        auto* usb = usbSub ? qobject_cast<UsbDevicesWindow*>(usbSub->widget()) : nullptr;
        ok &= usb != nullptr;
        if (usb) {
            for (int round = 0; round < 500 && !(usb->DeviceItem(0) && usb->DeviceItem(0)->childCount()); ++round) {
                QApplication::processEvents(QEventLoop::AllEvents, 10);
                QThread::msleep(10);
            }
            const auto endpoints =
                usb->Tree().findItems(QStringLiteral("EP 2 IN  Bulk  64"), Qt::MatchExactly | Qt::MatchRecursive);
            if (!endpoints.isEmpty())
                usb->Tree().setCurrentItem(endpoints.front());
            ok &= Save(*usbSub, out, "usb-devices.png");
        }
        ok &= SaveProgramAll(frame, out);
        GuiUserInterface ledgerUi;
        ok &= SaveLedger(ledgerUi, out);
        gui.ExitInstance();
    }
    InstallBackend({});
    return ok ? 0 : 1;
}
