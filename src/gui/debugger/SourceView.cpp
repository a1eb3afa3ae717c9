/*
 * Displays read-only text with a margin of line numbers, breakpoint dots and an arrow at the
 * current line. Lines count from 1 in this class while Qt's text blocks count from 0, hence the
 * conversions by one throughout. The margin is a child widget that hands painting and clicks back
 * to the view, which knows where each block lies. ShowText drops all marks, so breakpoints and the
 * current line have to be set after it.
 */
#include "gui/debugger/SourceView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>

namespace varnel {
namespace {
constexpr int kDotRoom = 16; // room for the breakpoint dot left of the numbers
} // namespace

class SourceView::MarginArea : public QWidget {
public:
    explicit MarginArea(SourceView& view) : QWidget(&view), m_view(view)
    {
        setAccessibleName(QStringLiteral("Breakpoint margin"));
        setToolTip(QStringLiteral("Click beside a line to set or clear a breakpoint"));
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return {m_view.MarginWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent* event) override { m_view.PaintMargin(event); }
    void mousePressEvent(QMouseEvent* event) override { m_view.ClickMargin(event->position().toPoint()); }

private:
    SourceView& m_view;
};

// The margin is created as a child of the view, so Qt deletes it together with the view.
SourceView::SourceView(QWidget* parent) : QPlainTextEdit(parent), m_margin(new MarginArea(*this))
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(QFont(QStringLiteral("Monospace")));
    document()->setDefaultFont(QFont(QStringLiteral("Monospace")));
    // The width follows the number of digits: going from 99 to 100 lines needs room for a third
    // one.
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { setViewportMargins(MarginWidth(), 0, 0, 0); });
    // A scroll moves the pixels already painted by dy; other updates repaint just the rows that
    // changed.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy != 0)
            m_margin->scroll(0, dy);
        else
            m_margin->update(0, rect.y(), m_margin->width(), rect.height());
    });
    setViewportMargins(MarginWidth(), 0, 0, 0);
}

void SourceView::ShowText(const QString& text)
{
    m_breakpoints.clear();
    m_current = 0;
    setPlainText(text);
    setExtraSelections({});
}

void SourceView::SetBreakpointLines(std::set<int> lines)
{
    m_breakpoints = std::move(lines);
    m_margin->update();
}

// A line of 0 or one past the end adds no mark, and the empty list then removes the old highlight.
// The full-width property colours the row to the edge even where the text is short.
void SourceView::SetCurrentLine(int line)
{
    m_current = line;
    QList<QTextEdit::ExtraSelection> marks;
    const QTextBlock block = document()->findBlockByNumber(line - 1);
    if (line > 0 && block.isValid()) {
        QTextEdit::ExtraSelection mark;
        mark.format.setBackground(QColor(255, 236, 140));
        mark.format.setProperty(QTextFormat::FullWidthSelection, true);
        mark.cursor = QTextCursor(block);
        marks.append(mark);
        RevealLine(line);
    }
    setExtraSelections(marks);
    m_margin->update();
}

// Moves the text cursor as well as the view, so CursorLine then returns this line.
void SourceView::RevealLine(int line)
{
    const QTextBlock block = document()->findBlockByNumber(line - 1);
    if (!block.isValid())
        return;
    setTextCursor(QTextCursor(block));
    centerCursor();
}

int SourceView::CursorLine() const
{
    return textCursor().blockNumber() + 1;
}

// The middle of the dot's column, 8 pixels in, at half the height of the line, in the margin's
// coordinates.
QPoint SourceView::MarginPointOf(int line) const
{
    const QTextBlock block = document()->findBlockByNumber(line - 1);
    const QRectF box = blockBoundingGeometry(block).translated(contentOffset());
    return {kDotRoom / 2, static_cast<int>(box.center().y())};
}

// Dot room, a gap of 6 and the digits: 250 lines with digits 8 pixels wide need 16 + 6 + 24 = 46.
// An empty text still gets one digit.
int SourceView::MarginWidth() const
{
    const int digits = QString::number(std::max(1, blockCount())).size();
    return kDotRoom + 6 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits;
}

void SourceView::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect inside = contentsRect();
    m_margin->setGeometry(inside.left(), inside.top(), MarginWidth(), inside.height());
}

// Walks down from the first visible block, adding up heights, and stops below the area to be
// painted. The arrow is drawn after the dot, so it stays visible on a line that has both.
void SourceView::PaintMargin(QPaintEvent* event)
{
    QPainter painter(m_margin);
    painter.fillRect(event->rect(), palette().window());
    painter.setRenderHint(QPainter::Antialiasing);
    QTextBlock block = firstVisibleBlock();
    int top = static_cast<int>(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = static_cast<int>(blockBoundingRect(block).height());
        const int line = block.blockNumber() + 1;
        if (m_breakpoints.count(line)) {
            painter.setBrush(QColor(200, 30, 30));
            painter.setPen(Qt::NoPen);
            const int size = std::min(height, kDotRoom) - 4;
            painter.drawEllipse(QRect((kDotRoom - size) / 2, top + (height - size) / 2, size, size));
        }
        if (line == m_current) {
            painter.setBrush(QColor(230, 160, 0));
            painter.setPen(Qt::NoPen);
            const int mid = top + height / 2;
            painter.drawPolygon(QPolygon({QPoint(3, mid - 4), QPoint(11, mid), QPoint(3, mid + 4)}));
        }
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(QRect(kDotRoom, top, m_margin->width() - kDotRoom - 3, height), Qt::AlignRight,
                         QString::number(line));
        block = block.next();
        top += height;
    }
}

// Margin and text area start at the same height, so y can be used unchanged to find the line.
// Without a handler in marginClicked the click has no effect.
void SourceView::ClickMargin(const QPoint& at)
{
    const QTextCursor cursor = cursorForPosition(QPoint(0, at.y()));
    if (marginClicked)
        marginClicked(cursor.blockNumber() + 1);
}

} // namespace varnel
