#pragma once

#include "gui/shell/ChildFrame.h"

#include <functional>

class QSplitter;

namespace varnel {

class CHxEdDoc;
class CHxEdView;

// The window of a hex editor document: a splitter of at most two columns. It opens with one
// pane; dragging the split box at the right edge opens the second column, a second view of
// the same text.
class CHxEdFrm : public ChildFrame {
    Q_OBJECT
public:
    static constexpr int kMinPaneSize = 10;
    // Makes a view of the document; null when it cannot be made.
    using ViewFactory = std::function<CHxEdView*(CHxEdDoc& doc)>;

    explicit CHxEdFrm(CHxEdDoc& doc);

    // Makes the splitter and its panes. False (after the trace line) when the splitter cannot
    // be made; the window must then not open.
    bool OnCreateClient(const ViewFactory& makeView);

    QSplitter& Splitter() const { return *m_wndSplitter; }
    CHxEdView& View(int column) const;
    // Columns that are open (wider than nothing).
    int OpenColumns() const;
    // Opens the second column as dragging the split box to the middle does.
    void SplitColumns();

    bool OnCommand(unsigned id) override;
    std::optional<bool> CommandAvailability(unsigned id) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FocusOtherPane();

    CHxEdDoc& m_doc;
    QSplitter* m_wndSplitter = nullptr;
    CHxEdView* m_activeView = nullptr; // the view that had the focus last (the first one to begin with)
};

} // namespace varnel
