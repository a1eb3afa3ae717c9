/*
 * Holds output text in a fixed-width document whose program-made edits cannot be undone.
 * Appending, loading and clearing all pass through WithoutUndo, which switches undo back on
 * afterwards so that later edits can be undone.
 */
#include "gui/RichOutputView.h"

#include <QFontMetrics>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace varnel {
namespace {
constexpr int kFontHeight = 13;
constexpr int kCharWidth = 7;
} // namespace

QFont MakeOutputFont()
{
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    font.setFixedPitch(true);
    font.setPixelSize(kFontHeight);
    font.setWeight(QFont::Normal);
    // Stretches the font so a digit is 7 pixels wide: an advance of 8 gives 100 * 7 / 8 = 87.5,
    // rounded to 88 percent. A zero advance is skipped, as it would divide by zero.
    const int advance = QFontMetrics(font).horizontalAdvance(QLatin1Char('0'));
    if (advance > 0 && advance != kCharWidth)
        font.setStretch(static_cast<int>(std::lround(100.0 * kCharWidth / advance)));
    return font;
}

RichOutputView::RichOutputView() : m_font(MakeOutputFont()), m_document(std::make_unique<QTextDocument>())
{
    m_document->setDefaultFont(m_font);
    m_document->setUndoRedoEnabled(true);
}

RichOutputView::~RichOutputView() = default;

void RichOutputView::WithoutUndo(const std::function<void()>& edit)
{
    // Switching undo off drops the stack, so nothing before this edit can be undone either.
    m_document->setUndoRedoEnabled(false);
    edit();
    m_document->setUndoRedoEnabled(true);
}

void RichOutputView::AppendAtEnd(const std::string& text)
{
    QString piece = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    piece.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    WithoutUndo([&] {
        QTextCursor cursor(m_document.get());
        cursor.movePosition(QTextCursor::End);
        // The explicit format keeps new text from taking on the formatting of the text before it.
        QTextCharFormat format;
        format.setFont(m_font);
        cursor.insertText(piece, format);
    });
    // Runs once undo is on again and the text is in place.
    if (onAppended)
        onAppended();
}

void RichOutputView::LoadText(const QString& text)
{
    WithoutUndo([&] {
        QTextCursor cursor(m_document.get());
        // Text already present is not replaced; it ends up after the loaded text.
        cursor.movePosition(QTextCursor::Start);
        cursor.insertText(text);
    });
    // The insertion marks the document as modified, so the flag is cleared after it.
    m_document->setModified(false);
}

void RichOutputView::ClearAll()
{
    WithoutUndo([&] {
        QTextCursor cursor(m_document.get());
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
    });
}

std::string RichOutputView::Text() const
{
    return m_document->toPlainText().toStdString();
}

} // namespace varnel
