#pragma once

#include "gui/text/DocumentFile.h"
#include "gui/text/TextFile.h"
#include "panel/view/Document.h"

#include <QImage>

#include <memory>
#include <optional>

class QTextDocument;

namespace varnel {

class CHxEdCntrItem;

// A hex editor document: rich text that every view of the document shows and edits. A
// changed document asks whether to save it before it closes.
class CHxEdDoc : public Document {
public:
    explicit CHxEdDoc(SaveServices services);
    ~CHxEdDoc() override;

    QTextDocument& Text() { return *m_text; }

    // Shows a file's text. Saved unedited, the file is written back byte for byte; edited, with
    // its own line ends and final newline.
    void LoadFile(const QByteArray& bytes);

    // Save (saveAs false) or Save As; false when nothing was saved.
    bool Save(bool saveAs);
    bool SaveModified() override;
    bool OnSaveDocument(const std::string& path) override;

    // An embedded object of this document's text.
    std::unique_ptr<CHxEdCntrItem> CreateClientItem(const QImage& image);

private:
    std::unique_ptr<QTextDocument> m_text;
    SaveServices m_services;
    TextFileForm m_form;
    // What the file holds since it was opened or last saved (nothing for a new document).
    std::optional<QByteArray> m_savedBytes;
};

} // namespace varnel
