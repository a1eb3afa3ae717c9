/*
 * Shows a document's text for editing and turns inserted pictures into items of the document.
 */
#include "gui/HxEdView.h"

#include "gui/HxEdCntrItem.h"
#include "gui/HxEdDoc.h"

#include <QImage>
#include <QMimeData>

namespace varnel {

CHxEdView::CHxEdView(CHxEdDoc& doc, UserInterface& ui, QWidget* parent)
    : QTextEdit(parent), m_doc(doc), m_editor(std::make_unique<OutputEditor>(*this, ui))
{
    // QTextEdit does not take ownership of the text, so the document must outlive this view.
    setDocument(&doc.Text());
    setAcceptRichText(true);
}

CHxEdView::~CHxEdView() = default;

bool CHxEdView::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasImage() || QTextEdit::canInsertFromMimeData(source);
}

void CHxEdView::insertFromMimeData(const QMimeData* source)
{
    // An image wins when the source also offers text or HTML.
    if (!source->hasImage()) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    QTextCursor cursor = textCursor();
    m_doc.CreateClientItem(qvariant_cast<QImage>(source->imageData()))->InsertAt(cursor);
}

} // namespace varnel
