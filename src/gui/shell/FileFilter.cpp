/*
 * Turns a filter list separated by bars into the form Qt file dialogs read, taking the parts in
 * pairs of name and patterns. A last name without a pattern part is dropped, and an empty filter
 * gives an empty string.
 */
#include "gui/shell/FileFilter.h"

#include <QStringList>

namespace varnel {

QString QtFileFilter(const std::string& filter)
{
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString& name = parts[i];
        if (name.isEmpty())
            break; // the "||" that ends the list
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
        const QString joined = patterns.isEmpty() ? QStringLiteral("*") : patterns.join(QLatin1Char(' '));
        // The name's own "(...)" is replaced: Qt takes its patterns from there.
        QString shown = name;
        // Only the last bracket goes: "Logs (all) (*.log)" keeps "Logs (all)" and then gets its
        // patterns appended anew.
        const qsizetype open = shown.lastIndexOf(QLatin1Char('('));
        if (open >= 0 && shown.endsWith(QLatin1Char(')')))
            shown.truncate(open);
        filters << shown.trimmed() + QStringLiteral(" (") + joined + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

} // namespace varnel
