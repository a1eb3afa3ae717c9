#pragma once

#include "gui/shell/ChildFrame.h"
#include "gui/text/DocumentFile.h"

#include <functional>
#include <memory>

class QSplitter;
class QTextEdit;

namespace varnel {

class CRTreDoc;
class CRTreView;

// The window of a device tree document: a fixed split into the tree view on the left and the
// descriptor pane on the right, which stays disabled (the example tree has no descriptors).
class CSplitterFrame : public ChildFrame {
    Q_OBJECT
public:
    // How the splitter and its two panes are made (the right one by default the descriptor pane
    // the USB Devices window shows too); a factory giving null makes creation fail.
    struct Panes {
        std::function<std::unique_ptr<QSplitter>()> splitter;
        std::function<std::unique_ptr<CRTreView>(CRTreDoc& doc)> tree;
        std::function<std::unique_ptr<QTextEdit>()> text;
    };
    static Panes DefaultPanes();

    CSplitterFrame(CRTreDoc& doc, SaveServices services);

    // Builds the two panes. False (after its trace line) when the splitter or a pane cannot be
    // made; the window must then not open.
    bool OnCreateClient(const Panes& panes);

    QSplitter& Splitter() const { return *m_wndSplitter; }
    CRTreView& TreeView() const { return *m_treeView; }
    QTextEdit& TextPane() const { return *m_textPane; }

    bool OnCommand(unsigned id) override;
    std::optional<bool> CommandAvailability(unsigned id) const override;
    void DetachDocument() override;

private:
    CRTreDoc* m_tree;
    SaveServices m_services;
    QSplitter* m_wndSplitter = nullptr;
    CRTreView* m_treeView = nullptr;
    QTextEdit* m_textPane = nullptr;
};

} // namespace varnel
