/*
 * Saves documents: the path is settled first, through a dialog if need be, then the content is
 * written, and only after a successful write are the name and the modified flag updated. A failed
 * write brings up a warning box.
 */
#include "gui/text/DocumentFile.h"

#include "gui/text/TextFile.h"
#include "panel/view/Document.h"
#include "platform/UserInterface.h"

#include <QTextDocument>

namespace varnel {

bool WriteTextDocument(const QTextDocument& text, const QString& path)
{
    // Letter case does not matter: "Log.HTM" is written as HTML, "log.html.txt" as plain text.
    const bool html = path.endsWith(QStringLiteral(".html"), Qt::CaseInsensitive) ||
                      path.endsWith(QStringLiteral(".htm"), Qt::CaseInsensitive);
    return WriteFileBytes(path, html ? text.toHtml().toUtf8() : PlainTextOf(text).toUtf8());
}

void WarnCannotSave(UserInterface& ui, const std::string& path)
{
    MessageBoxRequest box;
    box.text = "Cannot save " + path + ".";
    box.caption = kAppCaption;
    box.icon = MessageIcon::Warning;
    ui.ShowMessage(box);
}

bool SaveDocument(Document& doc, const SaveServices& services, bool saveAs)
{
    std::string path = doc.PathName();
    const bool askName = saveAs || path.empty();
    if (askName) {
        SaveFileRequest request;
        request.title = "Save As";
        request.filter = "All Files (*.*)|*.*||";
        request.defaultFileName = path.empty() ? doc.Title() : path;
        const auto chosen = services.ui->ChooseSaveFile(request);
        if (!chosen)
            return false;
        path = *chosen;
    }
    if (!doc.OnSaveDocument(path)) {
        WarnCannotSave(*services.ui, path);
        return false;
    }
    // Comes after the write, so a failed Save As reaches neither SetPathName nor the callback.
    if (askName) {
        doc.SetPathName(path);
        if (services.onSavedAs)
            services.onSavedAs(path);
    }
    doc.SetModified(false);
    return true;
}

} // namespace varnel
