/*
 * Shows one simulated board's debugging state and passes the user's run commands to the debug
 * engine. A timer calls Follow, which compares the engine's stop serial with the last one shown
 * and picks ShowStop or ShowRunning; Run calls it as well, so a quick result appears at once. The
 * text pane is in one of two modes: m_file names the source shown, or is empty while m_disassembly
 * maps lines to addresses. Breakpoints live in the engine, and the margin dots and the list are
 * drawn again from there. Widgets and actions must exist before AttachWith, which writes to them.
 */
#include "gui/debugger/DebuggerWindow.h"

#include "debug/Disassembler.h"
#include "debug/SymbolFiles.h"
#include "gui/debugger/SourceView.h"
#include "platform/StrFormat.h"
#include "platform/UserInterface.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <sstream>

namespace varnel {
namespace {

using debug::StepKind;
using debug::Stop;

// The timer's interval, so a halt the user did not just cause can go unshown for about this long.
constexpr std::chrono::milliseconds kLookEvery{40};
constexpr int kDisassemblyLines = 40;
const QString kLayoutKey = QStringLiteral("Debugger/Layout");

// Pads to at least 'digits' places and capitalises the digits but not the prefix: 0xb1 with two
// digits goes "0xb1", "0XB1", "0xB1". A value that needs more places is not cut.
QString Hex(unsigned value, int digits)
{
    return QStringLiteral("0x%1")
        .arg(value, digits, 16, QLatin1Char('0'))
        .toUpper()
        .replace(QLatin1String("0X"), QLatin1String("0x"));
}

// "SETUP 40 b1 00 ..." from the engine: "SETUP 0x40 0xB1", the type and the request.
QString UsbStopText(const std::string& detail)
{
    std::istringstream words(detail);
    std::string first;
    words >> first;
    // Text that does not start with SETUP is shown exactly as the engine gave it.
    if (first != "SETUP")
        return QString::fromStdString(detail);
    QString text = QStringLiteral("SETUP");
    std::string byte;
    // Stops after two bytes, or sooner when the text runs out, so a short packet gives a shorter
    // text.
    for (int i = 0; i < 2 && words >> byte; ++i)
        text += QLatin1Char(' ') + Hex(std::stoul(byte, nullptr, 16), 2);
    return text;
}

// The names run from bit 7 down to bit 0, hence the index 7 - bit: 0x81 has bits 7 and 0 set and
// gives "CY P". Zero gives an empty string.
QString PswFlags(std::uint8_t psw)
{
    static const char* const kFlags[] = {"CY", "AC", "F0", "RS1", "RS0", "OV", "UD", "P"};
    QStringList set;
    for (int bit = 7; bit >= 0; --bit)
        if (psw & (1u << bit))
            set << QString::fromLatin1(kFlags[7 - bit]);
    return set.join(QLatin1Char(' '));
}

// One line of the register pane. 'value' is what the user reads; 'raw' is what ShowStop compares
// between two stops, so the formatting plays no part in finding a change.
struct RegisterRow {
    QString name;
    QString value;
    std::uint64_t raw;
};

// Gives the same 15 rows in the same order whatever the values are: five named registers, R0 to
// R7, PC and Cycles. ShowStop pairs the rows of two stops by index and relies on this.
std::vector<RegisterRow> RowsOf(const debug::Registers& r)
{
    std::vector<RegisterRow> rows = {
        {QStringLiteral("A"), Hex(r.a, 2), r.a},
        {QStringLiteral("B"), Hex(r.b, 2), r.b},
        {QStringLiteral("PSW"), Hex(r.psw, 2) + QStringLiteral("  ") + PswFlags(r.psw), r.psw},
        {QStringLiteral("SP"), Hex(r.sp, 2), r.sp},
        {QStringLiteral("DPTR"), Hex(r.dptr, 4), r.dptr},
    };
    for (int i = 0; i < 8; ++i)
        rows.push_back({QStringLiteral("R%1").arg(i), Hex(r.r[i], 2), r.r[i]});
    rows.push_back({QStringLiteral("PC"), Hex(r.pc, 4), r.pc});
    rows.push_back({QStringLiteral("Cycles"), QString::number(r.cycles), r.cycles});
    return rows;
}

// Puts 'inside' into a dock that the window owns; setWidget makes the dock the parent of 'inside'.
// The object name is how saveState and restoreState recognise a dock, so a changed name loses the
// place the user had stored for it.
QDockWidget* Dock(QMainWindow& window, const QString& title, const QString& name, QWidget* inside,
                  Qt::DockWidgetArea area)
{
    auto* dock = new QDockWidget(title, &window);
    dock->setObjectName(name);
    dock->setAccessibleName(title);
    inside->setAccessibleName(title);
    dock->setWidget(inside);
    window.addDockWidget(area, dock);
    return dock;
}

} // namespace

// The order matters here. The panes, actions and state label come first because AttachWith ends in
// ShowRunning and RefreshBreakpointList, which use all of them. The timer starts last, so Follow
// is not called by it before there is a debugger.
DebuggerWindow::DebuggerWindow(std::shared_ptr<SimDevice> device, std::string deviceName, UserInterface& ui,
                               QSettings* store, QWidget* parent)
    : QMainWindow(parent), m_device(std::move(device)), m_deviceName(std::move(deviceName)), m_ui(ui), m_store(store)
{
    setWindowTitle(QStringLiteral("Firmware Debugger - %1").arg(QString::fromStdString(m_deviceName)));
    setAccessibleName(windowTitle());
    setObjectName(QStringLiteral("FirmwareDebugger"));
    setDockNestingEnabled(true);
    setCentralWidget(BuildPanes());
    BuildActions();
    m_state = new QLabel(this);
    m_state->setAccessibleName(QStringLiteral("Debugger state"));
    statusBar()->addWidget(m_state, 1);
    m_poll = new QTimer(this);
    m_poll->setInterval(kLookEvery);
    connect(m_poll, &QTimer::timeout, this, &DebuggerWindow::Follow);
    // Docks and toolbars are matched by object name, so they must have been built by now. With
    // nothing stored the byte array is empty and the layout stays as built.
    if (m_store)
        restoreState(m_store->value(kLayoutKey).toByteArray());
    AttachWith({});
    m_poll->start();
}

// The timer and the panes are children of the window and are deleted later, in the base class, so
// Detach can still use them here.
DebuggerWindow::~DebuggerWindow()
{
    Detach();
}

QWidget* DebuggerWindow::BuildPanes()
{
    m_source = new SourceView(this);
    m_source->setAccessibleName(QStringLiteral("Source"));
    m_source->marginClicked = [this](int line) { ToggleBreakpoint(line); };

    m_registers = new QTreeWidget(this);
    m_registers->setColumnCount(2);
    m_registers->setHeaderLabels({QStringLiteral("Register"), QStringLiteral("Value")});
    m_registers->setRootIsDecorated(false);
    Dock(*this, QStringLiteral("Registers"), QStringLiteral("RegistersPane"), m_registers, Qt::RightDockWidgetArea);

    m_stack = new QListWidget(this);
    Dock(*this, QStringLiteral("Call Stack"), QStringLiteral("CallStackPane"), m_stack, Qt::RightDockWidgetArea);

    auto* watchPane = new QWidget(this);
    auto* watchLayout = new QVBoxLayout(watchPane);
    watchLayout->setContentsMargins(0, 0, 0, 0);
    m_watches = new QTreeWidget(watchPane);
    m_watches->setColumnCount(2);
    m_watches->setHeaderLabels({QStringLiteral("Expression"), QStringLiteral("Value")});
    m_watches->setRootIsDecorated(false);
    m_watches->setAccessibleName(QStringLiteral("Watch values"));
    m_watchEntry = new QLineEdit(watchPane);
    m_watchEntry->setPlaceholderText(QStringLiteral("Add a watch: a variable, a register or xdata[0x3000]"));
    m_watchEntry->setAccessibleName(QStringLiteral("New watch expression"));
    connect(m_watchEntry, &QLineEdit::returnPressed, this, &DebuggerWindow::AddWatch);
    watchLayout->addWidget(m_watches);
    watchLayout->addWidget(m_watchEntry);
    Dock(*this, QStringLiteral("Watch"), QStringLiteral("WatchPane"), watchPane, Qt::BottomDockWidgetArea);

    m_breakpoints = new QTreeWidget(this);
    m_breakpoints->setHeaderLabels({QStringLiteral("Breakpoint"), QStringLiteral("Hits")});
    // Added to the empty tree, then kept as the last top-level row: RefreshBreakpointList inserts
    // the other breakpoints in front of it.
    m_usbRoot = new QTreeWidgetItem(m_breakpoints, {QStringLiteral("Stops on USB traffic")});
    const std::pair<const char*, vexa::UsbEvent::Kind> kUsbStops[] = {
        {"Every SETUP packet", vexa::UsbEvent::Kind::Setup},
        {"Data OUT on an endpoint", vexa::UsbEvent::Kind::DataOut},
        {"Data IN taken from an endpoint", vexa::UsbEvent::Kind::DataIn},
        {"Bus reset", vexa::UsbEvent::Kind::BusReset},
    };
    for (const auto& [text, kind] : kUsbStops) {
        auto* row = new QTreeWidgetItem(m_usbRoot, {QString::fromLatin1(text)});
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Unchecked);
        row->setData(0, Qt::UserRole, static_cast<int>(kind));
        row->setData(1, Qt::UserRole, 0); // the engine's number while checked
    }
    m_usbRoot->setExpanded(true);
    // Connected after the rows are filled, so building them triggers nothing. itemChanged also
    // fires for the hit counts and the numbers kept in column 1; the test for column 0 under
    // m_usbRoot lets only the check box rows through.
    connect(m_breakpoints, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column == 0 && item->parent() == m_usbRoot)
            UsbStopToggled(item);
    });
    Dock(*this, QStringLiteral("Breakpoints"), QStringLiteral("BreakpointsPane"), m_breakpoints,
         Qt::BottomDockWidgetArea);
    return m_source;
}

// Makes one action per table row, and puts it in the menus, the toolbar and m_actions. ShowRunning
// and ShowStop later enable or disable these same actions, which governs button, menu entry and
// key together.
void DebuggerWindow::BuildActions()
{
    struct Row {
        Command command;
        const char* text;
        QKeySequence keys;
        const char* tip;
    };
    const Row kRows[] = {
        {Command::Continue, "&Continue", QKeySequence(Qt::Key_F5), "Let the firmware run on"},
        {Command::Pause, "&Pause", QKeySequence(Qt::CTRL | Qt::Key_Pause), "Halt the firmware where it is"},
        {Command::StepOver, "Step &Over", QKeySequence(Qt::Key_F10), "Run to the next line, over calls"},
        {Command::StepInto, "Step &Into", QKeySequence(Qt::Key_F11), "Run to the next line, into calls"},
        {Command::StepOut, "Step O&ut", QKeySequence(Qt::SHIFT | Qt::Key_F11), "Run until this function returns"},
        {Command::RunToCursor, "Run to C&ursor", QKeySequence(Qt::CTRL | Qt::Key_F10),
         "Run until the line of the text cursor"},
        {Command::LoadSymbols, "Load &Symbols...", QKeySequence(), "Read a .cdb or .lst file of the firmware"},
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QMenu* run = menuBar()->addMenu(QStringLiteral("&Run"));
    QToolBar* bar = addToolBar(QStringLiteral("Run Control"));
    bar->setObjectName(QStringLiteral("RunControlBar"));
    bar->setAccessibleName(QStringLiteral("Run control"));
    for (const Row& row : kRows) {
        auto* action = new QAction(QString::fromLatin1(row.text), this);
        action->setShortcut(row.keys);
        // The keys work only while the focus is in this window or its children, so F5 pressed in
        // another window does not start this board.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setToolTip(QString::fromLatin1(row.tip));
        action->setStatusTip(QString::fromLatin1(row.tip));
        // The command is copied into the lambda because kRows is gone once this method returns.
        connect(action, &QAction::triggered, this, [this, command = row.command] { Run(command); });
        addAction(action); // its keys work anywhere in the window
        m_actions[row.command] = action;
        if (row.command == Command::LoadSymbols) {
            file->addAction(action);
        } else {
            run->addAction(action);
            bar->addAction(action);
        }
    }
    // Qt::Key_Pause is rare on laptops: Ctrl+Break as well.
    m_actions[Command::Pause]->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Pause), QKeySequence(Qt::Key_Pause)});
}

// Replaces the debugger by a new one with the given symbols, and resets what the window remembered
// from the old one. The old debugger lets go of the board before the new one attaches. Used for
// the first attachment, with an empty table, and again after each successful symbol load.
void DebuggerWindow::AttachWith(debug::SymbolTable symbols)
{
    if (m_debugger)
        m_debugger->Detach();
    m_debugger = debug::BoardDebugger::Attach(m_device, std::move(symbols));
    // Takes the present serial as already seen, so the halt caused by attaching is not shown as a
    // stop. Without earlier registers, the first real stop marks no value as changed.
    m_seen = m_debugger->StopSerial();
    m_lastRegisters.reset();
    for (QTreeWidgetItem* row : UsbStopRows()) {
        // The numbers in these rows came from the previous debugger. With signals on, clearing a
        // check mark would reach UsbStopToggled, which would ask the new debugger to delete an old
        // number.
        const QSignalBlocker quiet(m_breakpoints);
        row->setCheckState(0, Qt::Unchecked);
        row->setData(1, Qt::UserRole, 0);
    }
    // Attaching halts the board; it runs on until the developer stops it.
    m_debugger->Continue();
    ShowRunning();
    RefreshBreakpointList();
}

// A file that gives no symbols returns before anything is changed, so the debugger and symbols in
// use stay. After that point the debugger is replaced and the board runs on.
bool DebuggerWindow::LoadSymbols(const std::filesystem::path& file)
{
    auto loaded = debug::LoadSymbols(file);
    if (!loaded || loaded->table.Empty()) {
        Tell("No symbols could be read from " + file.string() + ".");
        return false;
    }
    // Set before ShowFile is called, which looks for sources in this file's folder. Clearing
    // m_file makes ShowFile read the source again even when the new symbols name the same file as
    // before.
    m_symbolFile = loaded->file;
    m_file.clear();
    AttachWith(std::move(loaded->table));
    // The first function's file, until the board stops somewhere.
    if (const debug::Function* main = m_debugger->Symbols().FunctionNamed("main"))
        if (auto line = m_debugger->Symbols().LineAt(main->low))
            ShowFile(line->file);
    // Which symbols are in use, in the title where they stay in sight.
    setWindowTitle(QStringLiteral("Firmware Debugger - %1 - %2")
                       .arg(QString::fromStdString(m_deviceName), QString::fromStdString(file.filename().string())));
    if (auto* sub = parentWidget())
        sub->setWindowTitle(windowTitle());
    return true;
}

// Stays silent when nothing is found, unlike LoadSymbols. The table read here only shows whether
// there is something to use; LoadSymbols then reads the found file again and attaches with it.
bool DebuggerWindow::LoadSymbolsBeside(const std::filesystem::path& firmware)
{
    const auto found = debug::LoadSymbolsBeside(firmware);
    if (!found || found->table.Empty())
        return false;
    return LoadSymbols(found->file);
}

// Runs on close and again in the destructor. A running timer marks the first call, so the layout
// is stored once and not overwritten during destruction. Stopping the timer ends the regular looks
// at the board.
void DebuggerWindow::Detach()
{
    if (m_store && m_poll && m_poll->isActive())
        m_store->setValue(kLayoutKey, saveState());
    if (m_poll)
        m_poll->stop();
    if (m_debugger)
        m_debugger->Detach();
}

void DebuggerWindow::closeEvent(QCloseEvent* event)
{
    // The board runs on without us.
    Detach();
    QMainWindow::closeEvent(event);
}

void DebuggerWindow::Tell(const std::string& text)
{
    m_ui.ShowMessage({text, "Firmware Debugger", MessageButtons::Ok, MessageIcon::Warning});
}

// Carries out a command from a menu, button or key. Commands that let the firmware run show
// "Running" first, and Follow then replaces it if a new stop is already there.
void DebuggerWindow::Run(Command command)
{
    std::string error;
    switch (command) {
    case Command::Continue: m_debugger->Continue(); break;
    case Command::Pause: m_debugger->Pause(); break;
    case Command::StepOver: m_debugger->Step(StepKind::LineOver); break;
    case Command::StepInto: m_debugger->Step(StepKind::LineInto); break;
    case Command::StepOut: m_debugger->Step(StepKind::Finish); break;
    case Command::RunToCursor: {
        const int line = m_source->CursorLine();
        const std::string where = m_file.empty()
                                      ? (line <= static_cast<int>(m_disassembly.size())
                                             ? StrFormat("*0x%04x", m_disassembly[static_cast<std::size_t>(line - 1)])
                                             : std::string())
                                      : m_file + ":" + std::to_string(line);
        if (!m_debugger->RunTo(where, error))
            Tell(error);
        break;
    }
    case Command::LoadSymbols: {
        const auto chosen = m_ui.ChooseOpenFile(
            {"Load Symbols", "Symbols (*.cdb;*.lst)|*.cdb;*.lst|All Files (*.*)|*.*||", "cdb", "", ""});
        if (chosen)
            LoadSymbols(*chosen);
        // Leaves at once, because a successful load has already updated the window in AttachWith
        // and a cancelled one changes nothing.
        return;
    }
    }
    if (command != Command::Pause)
        ShowRunning();
    Follow();
}

// Compares serials as well as the halted flag: a step that starts and ends between two looks finds
// the board halted both times, and only the new serial shows that it moved. The serial is recorded
// only once LastStop has given a stop, so otherwise the next look tries again.
void DebuggerWindow::Follow()
{
    if (!m_debugger)
        return;
    const bool halted = m_debugger->Halted();
    const std::uint64_t serial = m_debugger->StopSerial();
    if (halted && serial != m_seen) {
        if (const auto stop = m_debugger->LastStop()) {
            m_seen = serial;
            ShowStop(*stop);
        }
    } else if (!halted && m_shownHalted) {
        ShowRunning();
    }
}

void DebuggerWindow::ShowRunning()
{
    m_shownHalted = false;
    m_state->setText(QStringLiteral("Running"));
    m_source->SetCurrentLine(0);
    for (auto& [command, action] : m_actions)
        action->setEnabled(command == Command::Pause || command == Command::LoadSymbols);
}

// Fills the whole window from one stop: state text and actions first, then the code position, then
// the values read from the board. Every command except Pause is enabled, since the board is
// already halted.
void DebuggerWindow::ShowStop(const Stop& stop)
{
    m_shownHalted = true;
    for (auto& [command, action] : m_actions)
        action->setEnabled(command != Command::Pause);
    const debug::SymbolTable& symbols = m_debugger->Symbols();
    const auto line = symbols.LineAt(stop.pc);
    if (stop.reason == Stop::Reason::Usb)
        m_state->setText(QStringLiteral("Halted: ") + UsbStopText(stop.detail));
    else if (stop.reason == Stop::Reason::Breakpoint)
        m_state->setText(QStringLiteral("Halted at %1 (breakpoint %2)")
                             .arg(QString::fromStdString(*HaltedAt()))
                             .arg(stop.breakpoint));
    else
        m_state->setText(QStringLiteral("Halted at %1").arg(QString::fromStdString(*HaltedAt())));

    if (line) {
        ShowFile(line->file);
    }
    // ShowFile leaves m_file alone when the source cannot be opened. The comparison then fails and
    // disassembly is shown, instead of marking a line number in the wrong file.
    if (line && m_file == line->file)
        m_source->SetCurrentLine(line->line);
    else
        ShowDisassembly(stop.pc);

    // Registers, call stack and watches are read through one view, so all three describe the same
    // stop.
    m_debugger->Inspect([&](const debug::ProgramView& view) {
        const debug::Registers now = view.ReadRegisters();
        const auto rows = RowsOf(now);
        // At the first stop after attaching there is nothing to compare with; the rows are
        // compared with themselves and none is marked.
        const auto before = m_lastRegisters ? RowsOf(*m_lastRegisters) : rows;
        m_registers->clear();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto* item = new QTreeWidgetItem(m_registers, {rows[i].name, rows[i].value});
            // If A goes from 0x12 to 0x13 its row turns bold and red. Cycles is left out because
            // it moves on with nearly any execution and a mark there would say nothing.
            const bool changed = rows[i].raw != before[i].raw && rows[i].name != QLatin1String("Cycles");
            if (changed) {
                QFont bold = item->font(1);
                bold.setBold(true);
                item->setFont(1, bold);
                item->setForeground(1, QColor(200, 0, 0));
                item->setToolTip(1, QStringLiteral("Changed since the last stop"));
            }
            // Keeps the mark as data too, so it can be read from the row without looking at fonts
            // or colours.
            item->setData(1, Qt::UserRole, changed);
        }
        m_lastRegisters = now;
        m_stack->clear();
        for (const debug::Frame& frame : view.Backtrace()) {
            // A frame without a function name is listed by its address, and one without line
            // information by its name or address alone.
            QString text = frame.function.empty() ? Hex(frame.pc, 4) : QString::fromStdString(frame.function);
            if (frame.line)
                text += QStringLiteral("  %1:%2").arg(QString::fromStdString(frame.line->file)).arg(frame.line->line);
            m_stack->addItem(text);
        }
        RefreshWatches(view, now.pc);
    });
    RefreshBreakpointList();
}

// Empty without a debugger, while the board runs, and when no stop is recorded. Otherwise the
// source line is preferred, and the bare address is used where the symbols have no line for it.
std::optional<std::string> DebuggerWindow::HaltedAt() const
{
    if (!m_debugger || !m_debugger->Halted())
        return std::nullopt;
    const auto stop = m_debugger->LastStop();
    if (!stop)
        return std::nullopt;
    if (const auto line = m_debugger->Symbols().LineAt(stop->pc))
        return line->file + ":" + std::to_string(line->line);
    return StrFormat("0x%04x", stop->pc);
}

QString DebuggerWindow::StatusText() const
{
    return m_state->text();
}

// Does nothing when the file is already shown, so repeated stops in one file do not reload its
// text. The name is taken relative to the folder of the symbol file.
void DebuggerWindow::ShowFile(const std::string& file)
{
    if (file == m_file)
        return;
    QFile source(QString::fromStdString((m_symbolFile.parent_path() / file).string()));
    if (!source.open(QIODevice::ReadOnly | QIODevice::Text))
        return; // no source here: the stop shows disassembly
    m_file = file;
    m_disassembly.clear();
    m_source->ShowText(QString::fromUtf8(source.readAll()));
    m_source->setDocumentTitle(QString::fromStdString(file));
    // Must follow ShowText, which clears the dots of the text shown before.
    MarkBreakpoints();
}

// Switches the pane to disassembly by clearing m_file, then lists up to 40 instructions and
// records the address of each line. MarkBreakpoints, ToggleBreakpoint and Run depend on that
// record to turn lines into addresses and back.
void DebuggerWindow::ShowDisassembly(std::uint16_t pc)
{
    m_file.clear();
    m_disassembly.clear();
    const debug::SymbolTable& symbols = m_debugger->Symbols();
    const debug::Function* function = symbols.FunctionAt(pc);
    // Instructions differ in length, so decoding has to begin on an instruction boundary. The
    // start of the function is one, and it also shows the code leading up to pc; without a known
    // function the listing starts at pc itself.
    std::uint16_t at = function ? function->low : pc;
    std::vector<std::uint8_t> code;
    m_debugger->Inspect(
        [&](const debug::ProgramView& view) { code = view.Bytes(debug::MemorySpace::Code, 0, 0x10000); });
    debug::DisassemblyOptions options;
    // Gives a name only to an address where a function begins, so an address in the middle of a
    // function is not labelled as its start.
    options.codeSymbols = [&symbols](std::uint16_t address) -> std::optional<std::string> {
        const debug::Function* f = symbols.FunctionAt(address);
        if (f && f->low == address)
            return f->name;
        return std::nullopt;
    };
    QStringList lines;
    // Stays 0 unless pc is the address of a listed line, and SetCurrentLine(0) marks nothing.
    int current = 0;
    for (int i = 0; i < kDisassemblyLines && !code.empty(); ++i) {
        const debug::Instruction instruction = debug::Disassemble(code, at, options);
        m_disassembly.push_back(at);
        if (at == pc)
            current = i + 1;
        lines << QStringLiteral("%1  %2").arg(Hex(at, 4), QString::fromStdString(instruction.Text()));
        // Addresses are 16 bits wide and wrap: a three-byte instruction at 0xFFFE is followed by
        // 0x0001.
        at = static_cast<std::uint16_t>(at + instruction.length);
    }
    m_source->ShowText(lines.join(QLatin1Char('\n')));
    m_source->setDocumentTitle(QStringLiteral("Disassembly"));
    MarkBreakpoints();
    // Comes after ShowText, which resets the current line.
    m_source->SetCurrentLine(current);
}

void DebuggerWindow::MarkBreakpoints()
{
    std::set<int> lines;
    for (const debug::Breakpoint& b : m_debugger->Breakpoints()) {
        if (b.kind != debug::Breakpoint::Kind::Code || b.temporary)
            continue;
        for (std::uint16_t address : b.addresses) {
            if (m_file.empty()) {
                const auto at = std::find(m_disassembly.begin(), m_disassembly.end(), address);
                if (at != m_disassembly.end())
                    lines.insert(static_cast<int>(at - m_disassembly.begin()) + 1);
            } else if (const auto line = m_debugger->Symbols().LineAt(address); line && line->file == m_file) {
                lines.insert(line->line);
            }
        }
    }
    m_source->SetBreakpointLines(std::move(lines));
}

// A click removes the first breakpoint found on the line, or sets one if there is none. In
// disassembly the address must match exactly; in source, any address that the symbols place on
// this file and line counts.
void DebuggerWindow::ToggleBreakpoint(int line)
{
    std::vector<std::uint16_t> here;
    if (m_file.empty()) {
        if (line < 1 || line > static_cast<int>(m_disassembly.size()))
            return;
        here = {m_disassembly[static_cast<std::size_t>(line - 1)]};
    }
    for (const debug::Breakpoint& b : m_debugger->Breakpoints()) {
        if (b.kind != debug::Breakpoint::Kind::Code || b.temporary)
            continue;
        for (std::uint16_t address : b.addresses) {
            const auto at = m_debugger->Symbols().LineAt(address);
            const bool onLine = m_file.empty() ? std::find(here.begin(), here.end(), address) != here.end()
                                               : at && at->file == m_file && at->line == line;
            if (onLine) {
                m_debugger->Delete(b.number);
                MarkBreakpoints();
                RefreshBreakpointList();
                return;
            }
        }
    }
    std::string error;
    const std::string where = m_file.empty() ? StrFormat("*0x%04x", here[0]) : m_file + ":" + std::to_string(line);
    // The engine decides whether a breakpoint can go here. A refusal is shown in the status bar
    // for five seconds, so a stray click in the margin does not open a message box.
    if (!m_debugger->BreakAt(where, false, std::nullopt, error))
        statusBar()->showMessage(QString::fromStdString(error), 5000);
    MarkBreakpoints();
    RefreshBreakpointList();
}

std::vector<QTreeWidgetItem*> DebuggerWindow::UsbStopRows() const
{
    std::vector<QTreeWidgetItem*> rows;
    for (int i = 0; i < m_usbRoot->childCount(); ++i)
        rows.push_back(m_usbRoot->child(i));
    return rows;
}

// The engine's breakpoint number is kept in column 1 of the row, with 0 meaning that no stop is
// set; this relies on the engine never giving out 0. Checking both the box and the number makes a
// repeated signal for an unchanged box do nothing.
void DebuggerWindow::UsbStopToggled(QTreeWidgetItem* item)
{
    const int number = item->data(1, Qt::UserRole).toInt();
    if (item->checkState(0) == Qt::Checked && number == 0) {
        debug::UsbStopRule rule;
        rule.kind = static_cast<vexa::UsbEvent::Kind>(item->data(0, Qt::UserRole).toInt());
        // Storing the number emits itemChanged as well; it is held back here so that this
        // handler's own change does not come round again.
        const QSignalBlocker quiet(m_breakpoints);
        item->setData(1, Qt::UserRole, m_debugger->BreakOnUsb(rule, item->text(0).toStdString()));
    } else if (item->checkState(0) == Qt::Unchecked && number != 0) {
        m_debugger->Delete(number);
        const QSignalBlocker quiet(m_breakpoints);
        item->setData(1, Qt::UserRole, 0);
    }
}

// Builds the code and watchpoint rows anew but keeps the USB rows, whose check marks and numbers
// are state of their own. Signals are off because the new texts would otherwise report item
// changes.
void DebuggerWindow::RefreshBreakpointList()
{
    const QSignalBlocker quiet(m_breakpoints);
    // Code breakpoints and watchpoints are the rows before the USB stops.
    while (m_breakpoints->topLevelItemCount() > 1)
        delete m_breakpoints->takeTopLevelItem(0);
    // Counts up with each insertion, which keeps the engine's order and leaves the USB root last.
    int at = 0;
    for (const debug::Breakpoint& b : m_debugger->Breakpoints()) {
        if (b.kind == debug::Breakpoint::Kind::Usb || b.temporary)
            continue;
        auto* row = new QTreeWidgetItem(
            {QStringLiteral("%1  %2").arg(b.number).arg(QString::fromStdString(b.what)), QString::number(b.hits)});
        m_breakpoints->insertTopLevelItem(at++, row);
    }
    // Copies the hit count to the USB row that holds the breakpoint's number. Unchecked rows hold
    // 0 and match none.
    for (QTreeWidgetItem* row : UsbStopRows())
        for (const debug::Breakpoint& b : m_debugger->Breakpoints())
            if (b.number == row->data(1, Qt::UserRole).toInt())
                row->setText(1, QString::number(b.hits));
}

// Blank input is ignored. The name and its row are added together, before any refresh, because
// RefreshWatches finds the row of a name by its index. "(runs)" stands until a value is read.
void DebuggerWindow::AddWatch()
{
    const std::string name = m_watchEntry->text().trimmed().toStdString();
    if (name.empty())
        return;
    m_watchNames.push_back(name);
    m_watchEntry->clear();
    new QTreeWidgetItem(m_watches, {QString::fromStdString(name), QStringLiteral("(runs)")});
    m_debugger->Inspect([&](const debug::ProgramView& view) { RefreshWatches(view, view.ReadRegisters().pc); });
}

// Tries each name as a variable first, with pc passed to the lookup, and then as a scalar, so a
// variable hides a scalar of the same name. When neither is found the row says so and stays in the
// list, to be tried again at the next stop.
void DebuggerWindow::RefreshWatches(const debug::ProgramView& view, std::uint16_t pc)
{
    for (std::size_t i = 0; i < m_watchNames.size(); ++i) {
        QTreeWidgetItem* row = m_watches->topLevelItem(static_cast<int>(i));
        QString value = QStringLiteral("(not known here)");
        if (const debug::Variable* variable = view.Lookup(m_watchNames[i], pc))
            value = QString::fromStdString(view.FormatValue(*variable));
        else if (const auto scalar = view.Scalar(m_watchNames[i]))
            value = QString::number(*scalar);
        row->setText(1, value);
    }
}

} // namespace varnel
