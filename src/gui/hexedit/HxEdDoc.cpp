/*
 * Ties a rich text document to its file and decides which bytes a save writes. The text's own
 * modified flag drives SetModified and SaveModified, and together with m_savedBytes it tells
 * whether the file's earlier bytes can be reused. LoadFile and a successful save therefore clear
 * the flag once m_savedBytes has been brought up to date.
 */
#include "gui/hexedit/HxEdDoc.h"

#include "gui/hexedit/HxEdCntrItem.h"
#include "platform/StrFormat.h"
#include "platform/UserInterface.h"

#include <QTextDocument>

namespace varnel {

CHxEdDoc::CHxEdDoc(SaveServices services) : m_text(std::make_unique<QTextDocument>()), m_services(std::move(services))
{
    QObject::connect(m_text.get(), &QTextDocument::modificationChanged, [this](bool changed) { SetModified(changed); });
}

CHxEdDoc::~CHxEdDoc() = default;

bool CHxEdDoc::Save(bool saveAs)
{
    return SaveDocument(*this, m_services, saveAs);
}

bool CHxEdDoc::SaveModified()
{
    if (!m_text->isModified())
        return true;
    MessageBoxRequest box;
    box.text = StrFormat("Save changes to %s?", (PathName().empty() ? Title() : PathName()).c_str());
    box.caption = kAppCaption;
    box.buttons = MessageButtons::YesNoCancel;
    box.icon = MessageIcon::Question;
    // True lets the close go on: Yes gives the result of the save, No gives up the edits, and any
    // other answer stops the close.
    switch (m_services.ui->ShowMessage(box)) {
    case MessageResult::Yes: return Save(false);
    case MessageResult::No: return true;
    default: return false;
    }
}

void CHxEdDoc::LoadFile(const QByteArray& bytes)
{
    m_text->setPlainText(TextOfFile(bytes, m_form));
    m_savedBytes = bytes;
    m_text->setModified(false);
}

bool CHxEdDoc::OnSaveDocument(const std::string& path)
{
    const QString name = QString::fromStdString(path);
    if (name.endsWith(QStringLiteral(".html"), Qt::CaseInsensitive) ||
        name.endsWith(QStringLiteral(".htm"), Qt::CaseInsensitive)) {
        if (!WriteTextDocument(*m_text, name))
            return false;
        // The file now holds HTML, so a later save as plain text must build its bytes anew.
        m_savedBytes.reset();
    } else {
        // Unedited since the file was read or written, its bytes go back as they are.
        const QByteArray bytes =
            !m_text->isModified() && m_savedBytes ? *m_savedBytes : FileBytesOf(PlainTextOf(*m_text), m_form);
        if (!WriteFileBytes(name, bytes))
            return false;
        m_savedBytes = bytes;
    }
    m_text->setModified(false);
    return true;
}

std::unique_ptr<CHxEdCntrItem> CHxEdDoc::CreateClientItem(const QImage& image)
{
    // The item keeps a reference to the text and must not outlive this document.
    return std::make_unique<CHxEdCntrItem>(*m_text, image);
}

} // namespace varnel
