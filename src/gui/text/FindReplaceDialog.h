#pragma once

#include <QDialog>
#include <QTextDocument>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTextEdit;

namespace varnel {

// Find, and Find with Replace, over one text edit. Modeless; "Find Next" keeps the last
// search for the F3 command.
class FindReplaceDialog : public QDialog {
    Q_OBJECT
public:
    FindReplaceDialog(QTextEdit& edit, QWidget* parent);

    // Shows the dialog with or without its replace part.
    void Open(bool withReplace);

    // Searches forward from the caret (wrapping once); false when the text is not there.
    bool FindNext();
    // Replaces the selection when it is the searched text, then finds the next one.
    bool ReplaceNext();
    int ReplaceAll();

    QString SearchText() const;
    void SetSearch(const QString& find, const QString& replace);

private:
    QTextDocument::FindFlags Flags() const;
    // Beeps and says so in the status bar.
    void NotFound();
    void ShowStatus(const QString& text);

    QTextEdit& m_edit;
    QLineEdit* m_find;
    QLineEdit* m_replace;
    QCheckBox* m_matchCase;
    QCheckBox* m_wholeWord;
    QWidget* m_replacePart;
};

} // namespace varnel
