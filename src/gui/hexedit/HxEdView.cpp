/*
 * Shows the shared text of a hex document in an editable control and marks the lines whose records
 * are faulty. Each change of the text rebuilds the fault map; the strip on the left paints from
 * that map, and cursor moves look up the current line in it for the status bar. The map counts
 * lines from 1 while Qt counts text blocks from 0, so lookups convert between the two. Pasted
 * images take a path of their own and become items of the document.
 */
#include "gui/hexedit/HxEdView.h"

#include "firmware/HexRecordCheck.h"
#include "gui/hexedit/HxEdCntrItem.h"
#include "gui/hexedit/HxEdDoc.h"
#include "gui/text/RichOutputView.h"
#include "gui/text/TextFile.h"
#include "platform/UserInterface.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>

namespace varnel {

namespace {
constexpr int kMarginWidth = 10;
} // namespace

// The strip left of the text where faulty records are marked.
class FaultMargin : public QWidget {
public:
    explicit FaultMargin(CHxEdView& view) : QWidget(&view), m_view(view) {}

protected:
    void paintEvent(QPaintEvent*) override { m_view.PaintMarks(*this); }

private:
    CHxEdView& m_view;
};

CHxEdView::CHxEdView(CHxEdDoc& doc, UserInterface& ui, QWidget* parent)
    : QTextEdit(parent), m_doc(doc), m_ui(ui), m_editor(std::make_unique<OutputEditor>(*this, ui)),
      m_margin(new FaultMargin(*this))
{
    // Records line up in the output view's fixed-pitch font and are never wrapped.
    setFont(MakeOutputFont());
    setLineWrapMode(QTextEdit::NoWrap);
    // The text belongs to the document object and may be shown by a second view. It is set before
    // the connections below because document() must already return it there.
    setDocument(&doc.Text());
    doc.Text().setDefaultFont(font());
    setAcceptRichText(true);

    setViewportMargins(kMarginWidth, 0, 0, 0);
    connect(document(), &QTextDocument::contentsChanged, this, &CHxEdView::CheckRecords);
    connect(this, &QTextEdit::cursorPositionChanged, this, &CHxEdView::ShowFaultOfCursorLine);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_margin, qOverload<>(&QWidget::update));
    // The text may hold records before this view exists, and no change signal comes for those.
    CheckRecords();
}

// The strip is in no layout, so it is placed by hand over the space that setViewportMargins keeps
// free.
void CHxEdView::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    const QRect area = contentsRect();
    m_margin->setGeometry(area.left(), area.top(), kMarginWidth, area.height());
}

void CHxEdView::CheckRecords()
{
    m_faults.clear();
    const QString text = PlainTextOf(*document());
    // Blank text counts as having no faults. When a line has several, emplace keeps the first one
    // reported.
    if (!text.trimmed().isEmpty())
        for (const HexLineFault& fault : FindHexFaults(text.toStdString()))
            m_faults.emplace(fault.line, QString::fromStdString(HexFaultText(fault)));
    m_margin->update();
    // Each view of the text runs this check, but only the one with the focus may write to the
    // status bar.
    if (hasFocus())
        ShowFaultOfCursorLine();
}

// m_showsFault records that the status text came from this view, so leaving a faulty line clears
// that text once and other messages stay.
void CHxEdView::ShowFaultOfCursorLine()
{
    const auto fault = m_faults.find(textCursor().blockNumber() + 1);
    if (fault != m_faults.end()) {
        m_ui.ShowProgress(fault->second.toStdString());
        m_showsFault = true;
    } else if (m_showsFault) {
        m_ui.ShowProgress(std::string());
        m_showsFault = false;
    }
}

void CHxEdView::PaintMarks(QWidget& margin)
{
    QPainter painter(&margin);
    painter.fillRect(margin.rect(), palette().window());
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const int offset = verticalScrollBar()->value();
    for (const auto& [line, text] : m_faults) {
        const QTextBlock block = document()->findBlockByNumber(line - 1);
        if (!block.isValid())
            continue;
        const QRectF box = layout->blockBoundingRect(block);
        // Layout positions are relative to the whole text. With a block top of 340 and a scroll
        // value of 300, the mark starts from 40 in the strip.
        const int top = static_cast<int>(box.top()) - offset;
        if (top > margin.height() || top + box.height() < 0)
            continue;
        painter.fillRect(QRect(2, top + 2, kMarginWidth - 4, static_cast<int>(box.height()) - 4), QColor(200, 30, 30));
    }
}

CHxEdView::~CHxEdView() = default;

bool CHxEdView::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasImage() || QTextEdit::canInsertFromMimeData(source);
}

void CHxEdView::insertFromMimeData(const QMimeData* source)
{
    if (!source->hasImage()) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    QTextCursor cursor = textCursor();
    m_doc.CreateClientItem(qvariant_cast<QImage>(source->imageData()))->InsertAt(cursor);
}

} // namespace varnel
