/*
 * Saves a document under its own path or one the user picks, and writes rich text to disk as HTML
 * or plain text. SaveDocument changes the document's path and modified flag only after its write
 * has succeeded, so a cancel or failure leaves both as they were.
 */
#include "gui/DocumentFile.h"

#include "panel/view/Document.h"
#include "platform/UserInterface.h"

#include <QSaveFile>
#include <QTextDocument>

namespace varnel {

bool WriteTextDocument(const QTextDocument& text, const QString& path)
{
    const bool html = path.endsWith(QStringLiteral(".html"), Qt::CaseInsensitive) ||
                      path.endsWith(QStringLiteral(".htm"), Qt::CaseInsensitive);
    const QString content = html ? text.toHtml() : text.toPlainText();
    QSaveFile file(path);
    // QSaveFile writes to a temporary file that commit moves into place, so a failure at any step
    // keeps the old file.
    return file.open(QIODevice::WriteOnly) && file.write(content.toUtf8()) >= 0 && file.commit();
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
    // A document without a path has never been named, so a plain save asks too.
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
    // The new path is set before onSavedAs runs, so the callback already sees it on the document.
    if (askName) {
        doc.SetPathName(path);
        if (services.onSavedAs)
            services.onSavedAs(path);
    }
    doc.SetModified(false);
    return true;
}

} // namespace varnel
