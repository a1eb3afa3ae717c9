#pragma once

#include <QByteArray>
#include <QString>

class QTextDocument;

namespace varnel {

// How a text file's lines end, so that saving writes them back as they were read. The final
// newline needs no flag: the text keeps it (or its absence) as its last character.
struct TextFileForm {
    bool crlf = false; // "\r\n" line ends
};

// A file's text with "\n" line ends, and the form it came in.
QString TextOfFile(const QByteArray& bytes, TextFileForm& form);

// The bytes of `text` ("\n" line ends) in that form, UTF-8.
QByteArray FileBytesOf(const QString& text, const TextFileForm& form);

// The plain text of a document, every block ended as it is shown ("\n"), nothing replaced
// (unlike toPlainText, which turns non-breaking spaces into blanks).
QString PlainTextOf(const QTextDocument& document);

// Writes the bytes beside the file and puts them in its place; false when that fails.
bool WriteFileBytes(const QString& path, const QByteArray& bytes);

// Intel HEX files by their name: ".hex" or ".ihx", in any letter case.
bool IsHexFileName(const QString& path);

} // namespace varnel
