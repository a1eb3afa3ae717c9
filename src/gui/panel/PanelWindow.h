#pragma once

#include "gui/text/OutputEditor.h"
#include "panel/CommandBar.h"

#include <QMainWindow>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QDockWidget;
class QLabel;
class QTextEdit;
class QToolBar;

namespace varnel {

class CTolmDoc;
class RichOutputView;
class UserInterface;

struct PanelServices {
    UserInterface* ui = nullptr;
};

// The inside of a control panel's sub-window: the frame's bars as toolbars that dock on this
// window's edges and float, the pending-operations dialog bar as a dock, and the output text.
// It shows the model and routes the user's commands; it owns none of the state it shows.
//
// The bars are most of a window's cost, and with many boards most windows start covered by
// others, so the bars are built when the window first comes into view (EnsureBars) or when
// something asks for them, whichever is first. Until then the model keeps all their state.
class PanelWindow : public QMainWindow {
    Q_OBJECT
public:
    PanelWindow(CTolmDoc& doc, RichOutputView& output, const PanelServices& services, QWidget* parent = nullptr);
    ~PanelWindow() override;

    // The document, or null once it has been detached.
    CTolmDoc* Doc() const { return m_doc; }
    // Lets go of the document and its models before they are destroyed.
    void Detach();

    // Builds the bars unless they are built already or the document is gone.
    void EnsureBars();
    bool BarsBuilt() const { return m_barsBuilt; }

    // These build the bars first.
    QToolBar* ToolBarOf(unsigned windowId);
    QDockWidget* PendingDock();
    // The action of a bar button, or null.
    QAction* ButtonAction(unsigned id);
    QTextEdit& Edit() { return *m_edit; }
    OutputEditor& Editor() { return *m_editor; }

    // Applies the view's availability to the bar buttons.
    void UpdateCommandUi();

    // Whether the window's board is attached. While it is not, the device field says so and
    // the buttons are greyed; when it is back, the window is as before.
    void ShowDeviceGone(bool gone);
    bool DeviceGone() const { return m_deviceGone; }

    // A line in the window's status bar about its board ("waiting: the board's firmware is
    // halted at blink.c:42"); empty takes it away.
    void ShowNote(const QString& text);
    QString Note() const;

    // A command of this window: the output's edit, find, print and save commands, the View
    // toggles of its bars, then the view's own handlers. False when none takes it.
    bool OnCommand(unsigned id);
    std::optional<bool> CommandAvailability(unsigned id) const;
    // Check mark of a View entry of this window; nothing for other ids.
    std::optional<bool> ViewChecked(unsigned id) const;

private:
    void BuildBars();
    QToolBar* BuildToolbar(CommandBar& bar);
    void BuildPendingDock(CommandBar& bar);
    void FollowVisibility(CommandBar& bar, QWidget& widget);

    void MarkDeviceField();

    CTolmDoc* m_doc;
    bool m_barsBuilt = false;
    bool m_deviceGone = false;
    QTextEdit* m_edit;
    std::unique_ptr<OutputEditor> m_editor;
    QDockWidget* m_pendingDock = nullptr;
    QLabel* m_note = nullptr; // made with the first note
    std::map<unsigned, QToolBar*> m_toolbars;
    std::map<unsigned, QAction*> m_buttons;
    std::vector<std::pair<CommandBar*, CommandBar::Observers::Token>> m_barTokens;
};

} // namespace varnel
