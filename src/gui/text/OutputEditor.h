#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QPrinter;
class QTextEdit;
class QWidget;

namespace varnel {

class FindReplaceDialog;
class UserInterface;

// The framework's edit, find, print and save commands of a rich-text view. Saving writes
// HTML when the file name ends in ".htm" or ".html", otherwise plain text. The save dialog is
// the user-interface service's; the file name belongs to the text document, so that every
// view of one document saves to the same file.
class OutputEditor {
public:
    // The file types the control panel's Save As offers.
    static constexpr const char* kTextOrHtmlFilter =
        "Text (*.txt)|*.txt|HTML (*.html;*.htm)|*.html;*.htm|All Files (*.*)|*.*||";

    OutputEditor(QTextEdit& edit, UserInterface& ui, std::string saveFilter = kTextOrHtmlFilter);
    ~OutputEditor();

    // Runs a framework command of the view; false for ids it does not handle.
    bool OnCommand(unsigned id);
    // Availability of those commands; nothing for other ids.
    std::optional<bool> Availability(unsigned id) const;

    bool Save();
    bool SaveAs();
    // Writes the text to a file; false (after a box) when it cannot.
    bool SaveTo(const QString& path);
    // The file the document was last saved to or opened from; empty for a new one.
    QString FileName() const;
    void SetFileName(const QString& path);
    void SetSuggestedName(const QString& name) { m_suggestedName = name; }

    FindReplaceDialog& FindDialog();

    // The bytes that saving to a path writes in place of the whole text; nothing: the text
    // (a control panel opened from a file keeps the program's lines out of that file).
    std::function<std::optional<QByteArray>(const QString& path)> contentFor;

    // Told of the file Save As wrote (the recent-file list).
    std::function<void(const std::string& path)> onSavedAs;

    // The printer shared by Print, Print Preview and Print Setup, with half-inch margins.
    static QPrinter& SharedPrinter();

private:
    void Print();
    void PrintPreview();

    QTextEdit& m_edit;
    UserInterface& m_ui;
    std::string m_saveFilter;
    QString m_suggestedName;
    std::unique_ptr<FindReplaceDialog> m_find;
};

} // namespace varnel
