/*
 * Stores a picture in a text document under a unique name and inserts it by that name.
 */
#include "gui/hexedit/HxEdCntrItem.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>
#include <QUuid>

namespace varnel {

CHxEdCntrItem::CHxEdCntrItem(QTextDocument& text, QImage image)
    : m_text(text), m_name(QStringLiteral("item:") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_text.addResource(QTextDocument::ImageResource, QUrl(m_name), image);
}

void CHxEdCntrItem::InsertAt(QTextCursor& cursor) const
{
    // Only the name goes into the text; the document looks the picture up in its resources, so
    // repeated insertions share one image.
    QTextImageFormat format;
    format.setName(m_name);
    cursor.insertImage(format);
}

} // namespace varnel
