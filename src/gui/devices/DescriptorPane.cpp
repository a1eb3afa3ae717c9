/*
 * Shows descriptor fields as plain, unwrapped text, so characters that look like markup stay
 * literal and a long field keeps one row.
 */
#include "gui/devices/DescriptorPane.h"

#include <QFontDatabase>

namespace varnel {

DescriptorPane::DescriptorPane(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::NoWrap);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

void DescriptorPane::ShowLines(const QStringList& lines)
{
    setPlainText(lines.join(QLatin1Char('\n')));
}

} // namespace varnel
