#pragma once

#include <QImage>
#include <QString>

class QTextCursor;
class QTextDocument;

namespace varnel {

// An object embedded in a hex editor's text: a picture kept as a resource of the document and
// shown where it is inserted.
class CHxEdCntrItem {
public:
    CHxEdCntrItem(QTextDocument& text, QImage image);

    // Puts the object into the text at the cursor.
    void InsertAt(QTextCursor& cursor) const;
    const QString& Name() const { return m_name; }

private:
    QTextDocument& m_text;
    QString m_name;
};

} // namespace varnel
