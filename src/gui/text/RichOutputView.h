#pragma once

#include "device/OutputView.h"
#include "gui/text/TextFile.h"

#include <QByteArray>
#include <QFont>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTextDocument;

namespace varnel {

// The output of a control panel as rich text. The text lives in a QTextDocument owned here,
// so that requests finishing while the window closes still have somewhere to write; the
// window's QTextEdit shows the same document.
class RichOutputView : public OutputView {
public:
    RichOutputView();
    ~RichOutputView() override;

    void AppendAtEnd(const std::string& text) override;
    void ClearAll() override;
    std::string Text() const override;

    // Puts a file's text in front of the output, as a change that cannot be undone. The file's
    // text stays apart from the program's own lines that follow it, and edits to it are followed.
    void LoadFile(const QString& path, const QByteArray& bytes);
    // What saving to `path` writes when it is the file the text was loaded from: the file's
    // own text with the user's edits, in its own line ends; its unchanged bytes when nothing
    // was edited. Nothing for any other path (the whole output is saved there).
    std::optional<QByteArray> FileContent(const QString& path) const;

    QTextDocument& Document() { return *m_document; }
    // Fixed pitch, about 13 x 7 pixels.
    const QFont& OutputFont() const { return m_font; }

    // Told after each append (the window moves its caret to the end).
    std::function<void()> onAppended;

private:
    // Runs an edit that the user cannot undo; it also leaves the undo stack empty.
    void WithoutUndo(const std::function<void()>& edit);

    void FollowFileText(int position, int removed, int added);

    QFont m_font;
    std::unique_ptr<QTextDocument> m_document;
    // The file the text was loaded from: its path, bytes and line ends, and how many characters
    // at the start of the document are its text.
    QString m_filePath;
    QByteArray m_fileBytes;
    TextFileForm m_fileForm;
    int m_fileChars = 0;
    bool m_fileEdited = false;
    bool m_fileFrozen = false;  // the window was cleared: the file keeps the text it had then
    bool m_programEdit = false; // appends and loads are not the user's edits
};

// The output font: "Courier" or whatever fixed-pitch face the system offers, 13 pixels high
// and squeezed or widened to about 7 pixels a character.
QFont MakeOutputFont();

} // namespace varnel
