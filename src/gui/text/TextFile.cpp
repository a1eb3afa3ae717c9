/*
 * Turns a file's bytes into text with "\n" line ends and back, the form noted by TextOfFile
 * telling FileBytesOf how to restore them on saving.
 */
#include "gui/text/TextFile.h"

#include <QSaveFile>
#include <QTextDocument>

namespace varnel {

QString TextOfFile(const QByteArray& bytes, TextFileForm& form)
{
    QString text = QString::fromUtf8(bytes);
    // A file whose every line ends in "\r\n" is written back that way; a lone "\r" stays text.
    form.crlf = text.contains(QStringLiteral("\r\n"));
    if (form.crlf)
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

QByteArray FileBytesOf(const QString& text, const TextFileForm& form)
{
    if (!form.crlf)
        return text.toUtf8();
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return lines.toUtf8();
}

QString PlainTextOf(const QTextDocument& document)
{
    QString text = document.toRawText();
    // Both separators are swapped one character for one, so an index in this string equals a
    // document position; RichOutputView cuts out the file's text by such a count.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

bool WriteFileBytes(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // QSaveFile replaces the target only in commit, so a failed open or short write leaves the old
    // file.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool IsHexFileName(const QString& path)
{
    return path.endsWith(QStringLiteral(".hex"), Qt::CaseInsensitive) ||
           path.endsWith(QStringLiteral(".ihx"), Qt::CaseInsensitive);
}

} // namespace varnel
