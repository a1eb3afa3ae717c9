#pragma once

#include "device/OutputView.h"

#include <QFont>
#include <QString>

#include <functional>
#include <memory>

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

    // Puts a file's text in front of the output, as a change that cannot be undone.
    void LoadText(const QString& text);

    QTextDocument& Document() { return *m_document; }
    // Fixed pitch, about 13 x 7 pixels.
    const QFont& OutputFont() const { return m_font; }

    // Told after each append (the window moves its caret to the end).
    std::function<void()> onAppended;

private:
    // Runs an edit that the user cannot undo; it also leaves the undo stack empty.
    void WithoutUndo(const std::function<void()>& edit);

    QFont m_font;
    std::unique_ptr<QTextDocument> m_document;
};

// The output font: "Courier" or whatever fixed-pitch face the system offers, 13 pixels high
// and squeezed or widened to about 7 pixels a character.
QFont MakeOutputFont();

} // namespace varnel
