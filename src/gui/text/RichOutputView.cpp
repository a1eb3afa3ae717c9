#include "gui/text/RichOutputView.h"

#include <QFontMetrics>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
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
    const int advance = QFontMetrics(font).horizontalAdvance(QLatin1Char('0'));
    if (advance > 0 && advance != kCharWidth)
        font.setStretch(static_cast<int>(std::lround(100.0 * kCharWidth / advance)));
    return font;
}

RichOutputView::RichOutputView() : m_font(MakeOutputFont()), m_document(std::make_unique<QTextDocument>())
{
    m_document->setDefaultFont(m_font);
    m_document->setUndoRedoEnabled(true);
    QObject::connect(m_document.get(), &QTextDocument::contentsChange,
                     [this](int position, int removed, int added) { FollowFileText(position, removed, added); });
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
    m_programEdit = true;
    WithoutUndo([&] {
        QTextCursor cursor(m_document.get());
        cursor.movePosition(QTextCursor::End);
        QTextCharFormat format;
        format.setFont(m_font);
        cursor.insertText(piece, format);
    });
    m_programEdit = false;
    if (onAppended)
        onAppended();
}

void RichOutputView::LoadFile(const QString& path, const QByteArray& bytes)
{
    const QString text = TextOfFile(bytes, m_fileForm);
    m_filePath = path;
    m_fileBytes = bytes;
    m_fileChars = static_cast<int>(text.size());
    m_fileEdited = false;
    m_fileFrozen = false;
    m_programEdit = true;
    WithoutUndo([&] {
        QTextCursor cursor(m_document.get());
        cursor.movePosition(QTextCursor::Start);
        cursor.insertText(text);
        // The program's lines begin on a line of their own, outside the file's text.
        if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
            cursor.insertText(QStringLiteral("\n"));
    });
    m_programEdit = false;
    m_document->setModified(false);
}

void RichOutputView::FollowFileText(int position, int removed, int added)
{
    if (m_programEdit || m_fileFrozen || m_filePath.isEmpty() || position > m_fileChars)
        return;
    // Characters removed from the file's text, then those typed into it (also at its very end).
    m_fileChars -= std::min(removed, m_fileChars - position);
    m_fileChars += added;
    m_fileEdited = true;
}

std::optional<QByteArray> RichOutputView::FileContent(const QString& path) const
{
    if (m_filePath.isEmpty() || path != m_filePath)
        return std::nullopt;
    if (!m_fileEdited)
        return m_fileBytes;
    return FileBytesOf(PlainTextOf(*m_document).left(m_fileChars), m_fileForm);
}

void RichOutputView::ClearAll()
{
    // Clearing the window leaves the file alone: it keeps its text as it was, edits included,
    // and nothing typed afterwards belongs to it.
    if (!m_filePath.isEmpty()) {
        m_fileBytes = *FileContent(m_filePath);
        m_fileEdited = false;
        m_fileChars = 0;
        m_fileFrozen = true;
    }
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
