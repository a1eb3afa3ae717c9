/*
 * Searches and replaces in one text edit, using the edit's own caret and selection as the search
 * state: a hit becomes the selection, and the next search goes on from there. Single replacements
 * act on that selection, while replacing all walks the document with separate cursors. The check
 * boxes are read at each call, so a changed option counts from the next search on.
 */
#include "gui/text/FindReplaceDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace varnel {

// The edit is held by reference and must outlive the dialog. The widgets are created without a
// parent and get one through the layouts.
FindReplaceDialog::FindReplaceDialog(QTextEdit& edit, QWidget* parent)
    : QDialog(parent), m_edit(edit), m_find(new QLineEdit), m_replace(new QLineEdit),
      m_matchCase(new QCheckBox(tr("Match &case"))), m_wholeWord(new QCheckBox(tr("Match &whole word only"))),
      m_replacePart(new QWidget)
{
    auto* form = new QFormLayout;
    form->addRow(tr("Fi&nd what:"), m_find);
    auto* replaceForm = new QFormLayout(m_replacePart);
    replaceForm->setContentsMargins(0, 0, 0, 0);
    replaceForm->addRow(tr("Re&place with:"), m_replace);

    auto* findNext = new QPushButton(tr("&Find Next"));
    findNext->setDefault(true);
    auto* replace = new QPushButton(tr("&Replace"));
    auto* replaceAll = new QPushButton(tr("Replace &All"));
    auto* cancel = new QPushButton(tr("Cancel"));
    connect(findNext, &QPushButton::clicked, this, &FindReplaceDialog::FindNext);
    connect(replace, &QPushButton::clicked, this, &FindReplaceDialog::ReplaceNext);
    connect(replaceAll, &QPushButton::clicked, this, &FindReplaceDialog::ReplaceAll);
    // Cancel only hides the dialog, so the search text and options stay for later searches.
    connect(cancel, &QPushButton::clicked, this, &QDialog::hide);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(findNext);
    buttons->addWidget(replace);
    buttons->addWidget(replaceAll);
    buttons->addWidget(cancel);
    buttons->addStretch();
    // Open looks for this mark to show or hide both buttons together with the replace field, which
    // sits in the other column.
    replace->setProperty("replacePart", true);
    replaceAll->setProperty("replacePart", true);

    auto* left = new QVBoxLayout;
    left->addLayout(form);
    left->addWidget(m_replacePart);
    left->addWidget(m_matchCase);
    left->addWidget(m_wholeWord);
    left->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(buttons);
}

void FindReplaceDialog::Open(bool withReplace)
{
    setWindowTitle(withReplace ? tr("Replace") : tr("Find"));
    m_replacePart->setVisible(withReplace);
    for (auto* button : findChildren<QPushButton*>())
        if (button->property("replacePart").toBool())
            button->setVisible(withReplace);
    // A selection across paragraphs contains U+2029 and is not taken over, since the field holds a
    // single line; the earlier search text then stays.
    const QString selected = m_edit.textCursor().selectedText();
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
        m_find->setText(selected);
    show();
    raise();
    activateWindow();
    m_find->setFocus();
    m_find->selectAll();
}

QString FindReplaceDialog::SearchText() const
{
    return m_find->text();
}

void FindReplaceDialog::SetSearch(const QString& find, const QString& replace)
{
    m_find->setText(find);
    m_replace->setText(replace);
}

QTextDocument::FindFlags FindReplaceDialog::Flags() const
{
    QTextDocument::FindFlags flags;
    if (m_matchCase->isChecked())
        flags |= QTextDocument::FindCaseSensitively;
    if (m_wholeWord->isChecked())
        flags |= QTextDocument::FindWholeWords;
    return flags;
}

void FindReplaceDialog::NotFound()
{
    QApplication::beep();
    ShowStatus(QStringLiteral("Cannot find \"%1\"").arg(SearchText()));
}

void FindReplaceDialog::ShowStatus(const QString& text)
{
    // The status bar of the window that holds the text (the main window of the program).
    if (auto* main = qobject_cast<QMainWindow*>(m_edit.window())) {
        if (text.isEmpty())
            main->statusBar()->clearMessage();
        else
            main->statusBar()->showMessage(text);
    }
}

bool FindReplaceDialog::FindNext()
{
    const QString text = SearchText();
    if (text.isEmpty())
        return false;
    if (m_edit.find(text, Flags())) {
        ShowStatus(QString());
        return true;
    }
    // Once more from the top.
    const QTextCursor kept = m_edit.textCursor();
    // The retry covers the whole text, so a sole hit that is already selected is found again and
    // counts as success.
    QTextCursor top(m_edit.document());
    m_edit.setTextCursor(top);
    if (m_edit.find(text, Flags())) {
        ShowStatus(QStringLiteral("Find reached the end of the text and continued from the top"));
        return true;
    }
    // Undoes the jump to the top, giving back the caret and selection from before the retry.
    m_edit.setTextCursor(kept);
    NotFound();
    return false;
}

bool FindReplaceDialog::ReplaceNext()
{
    QTextCursor cursor = m_edit.textCursor();
    const Qt::CaseSensitivity sensitivity = m_matchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Other selections are left alone and the call merely searches. With "cat" selected at the
    // start of "cat cat" and "dog" as the replacement, the text becomes "dog cat" and the second
    // "cat" is selected.
    if (cursor.hasSelection() && cursor.selectedText().compare(SearchText(), sensitivity) == 0) {
        cursor.insertText(m_replace->text());
        m_edit.setTextCursor(cursor);
    }
    return FindNext();
}

int FindReplaceDialog::ReplaceAll()
{
    const QString text = SearchText();
    if (text.isEmpty())
        return 0;
    QTextCursor cursor(m_edit.document());
    // The block belongs to the document, so the changes made through the other cursors below
    // become one undo step.
    cursor.beginEditBlock();
    int count = 0;
    // Each search resumes behind the inserted text, so a replacement containing the search text
    // cannot loop: "a" to "aa" turns "aba" into "aabaa" with a count of 2.
    for (QTextCursor found = m_edit.document()->find(text, 0, Flags()); !found.isNull();
         found = m_edit.document()->find(text, found, Flags())) {
        found.insertText(m_replace->text());
        ++count;
    }
    cursor.endEditBlock();
    if (count == 0)
        NotFound();
    return count;
}

} // namespace varnel
