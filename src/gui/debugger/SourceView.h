#pragma once

#include <QPlainTextEdit>

#include <functional>
#include <set>

namespace varnel {

// A read-only text of numbered lines (a source file, or disassembly) with a margin that shows
// line numbers and breakpoints; a click in the margin asks to set or clear a breakpoint there.
// The current line is marked.
class SourceView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit SourceView(QWidget* parent = nullptr);

    // Shows new text with no line marked and no breakpoints.
    void ShowText(const QString& text);
    void SetBreakpointLines(std::set<int> lines);
    const std::set<int>& BreakpointLines() const { return m_breakpoints; }
    // Marks line 'line' (1-based) as current and scrolls to it; 0 marks none.
    void SetCurrentLine(int line);
    int CurrentLine() const { return m_current; }
    // Puts the text cursor on a line and scrolls it into view (Run to Cursor takes that line).
    void RevealLine(int line);
    // The line under the text cursor, 1-based.
    int CursorLine() const;

    // Clicked in the margin on a line (1-based).
    std::function<void(int line)> marginClicked;

    QWidget& Margin() { return *m_margin; }
    // The margin's point for a line: what a click there hits.
    QPoint MarginPointOf(int line) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class MarginArea;
    friend class MarginArea;
    int MarginWidth() const;
    void PaintMargin(QPaintEvent* event);
    void ClickMargin(const QPoint& at);

    QWidget* m_margin;
    std::set<int> m_breakpoints;
    int m_current = 0;
};

} // namespace varnel
