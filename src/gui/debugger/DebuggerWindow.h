#pragma once

#include "debug/BoardDebugger.h"

#include <QMainWindow>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QSettings;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace varnel {

class SourceView;
class UserInterface;

// The firmware debugger of one simulated board, a window beside its control panel: the source
// (or disassembly) with breakpoints in the margin and the current line marked, the registers
// with the values that changed since the last stop marked, the calls under way, watches, and
// the breakpoints with the stops on USB traffic as check boxes. Run control in the toolbar,
// the Run menu and their keys; the status bar says where the board stands.
//
// The board runs on while the window is open; it halts at a breakpoint, a USB stop, a step or
// Pause, and runs on for good when the window closes.
class DebuggerWindow : public QMainWindow {
    Q_OBJECT
public:
    enum class Command { Continue, Pause, StepOver, StepInto, StepOut, RunToCursor, LoadSymbols };

    // The panes' layout is kept in 'store' (when given) from one run to the next.
    DebuggerWindow(std::shared_ptr<SimDevice> device, std::string deviceName, UserInterface& ui,
                   QSettings* store = nullptr, QWidget* parent = nullptr);
    ~DebuggerWindow() override;

    const std::string& DeviceName() const { return m_deviceName; }
    // Reads a .cdb or .lst and shows its sources (they are looked for beside it); false with
    // the reason told to the user when it cannot be read.
    bool LoadSymbols(const std::filesystem::path& file);
    // The symbols beside a firmware file ("fw.hex": "fw.cdb", else "fw.lst"), when they are
    // there and not the ones in use; false when none were read.
    bool LoadSymbolsBeside(const std::filesystem::path& firmware);
    // The file the symbols came from; empty while there are none.
    const std::filesystem::path& SymbolFile() const { return m_symbolFile; }

    // "usbecho.c:42" or "0x0123": where the board stands halted; nothing while it runs.
    std::optional<std::string> HaltedAt() const;
    QString StatusText() const;

    QAction* ActionOf(Command command) const { return m_actions.at(command); }
    SourceView& Source() { return *m_source; }
    QTreeWidget& Registers() { return *m_registers; }
    QListWidget& CallStack() { return *m_stack; }
    QTreeWidget& BreakpointList() { return *m_breakpoints; }
    QTreeWidget& Watches() { return *m_watches; }
    QLineEdit& WatchEntry() { return *m_watchEntry; }
    // The check box rows of the stops on USB traffic, in the order of the list.
    std::vector<QTreeWidgetItem*> UsbStopRows() const;

    // Shows the board's state now rather than at the next look of the timer.
    void Follow();
    // Lets the board go and leaves it; the window stays and shows nothing more.
    void Detach();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildActions();
    QWidget* BuildPanes();
    void Run(Command command);
    void AttachWith(debug::SymbolTable symbols);
    void ShowStop(const debug::Stop& stop);
    void ShowRunning();
    void ShowFile(const std::string& file);
    void ShowDisassembly(std::uint16_t pc);
    void MarkBreakpoints();
    void RefreshBreakpointList();
    void RefreshWatches(const debug::ProgramView& view, std::uint16_t pc);
    void ToggleBreakpoint(int line);
    void UsbStopToggled(QTreeWidgetItem* item);
    void AddWatch();
    void Tell(const std::string& text);

    const std::shared_ptr<SimDevice> m_device;
    const std::string m_deviceName;
    UserInterface& m_ui;
    QSettings* m_store;
    std::shared_ptr<debug::BoardDebugger> m_debugger;
    std::filesystem::path m_symbolFile;
    std::string m_file;                       // the source file shown; empty while disassembly is shown
    std::vector<std::uint16_t> m_disassembly; // each shown line's address
    std::uint64_t m_seen = 0;
    bool m_shownHalted = false;
    std::optional<debug::Registers> m_lastRegisters;
    std::vector<std::string> m_watchNames;
    std::map<Command, QAction*> m_actions;
    SourceView* m_source = nullptr;
    QTreeWidget* m_registers = nullptr;
    QListWidget* m_stack = nullptr;
    QTreeWidget* m_breakpoints = nullptr;
    QTreeWidgetItem* m_usbRoot = nullptr;
    QTreeWidget* m_watches = nullptr;
    QLineEdit* m_watchEntry = nullptr;
    QLabel* m_state = nullptr;
    QTimer* m_poll = nullptr;
};

} // namespace varnel
