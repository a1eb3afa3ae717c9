#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QPrinter;
class QTextEdit;
class QWidget;

namespace varnel {

class FindReplaceDialog;
class UserInterface;

// Asks where to save (the suggested name first); nothing when the user cancels.
using SaveFileChooser = std::function<std::optional<QString>(QWidget* parent, const QString& suggested)>;

// The framework's edit, find, print and save commands of a rich-text view. Saving writes
// HTML when the file name ends in ".htm" or ".html", otherwise plain text.
class OutputEditor {
public:
    OutputEditor(QTextEdit& edit, UserInterface& ui, SaveFileChooser chooseSaveFile);
    ~OutputEditor();

    // Runs a framework command of the view; false for ids it does not handle.
    bool OnCommand(unsigned id);
    // Availability of those commands; nothing for other ids.
    std::optional<bool> Availability(unsigned id) const;

    bool Save();
    bool SaveAs();
    // Writes the text to a file; false (after a box) when it cannot.
    bool SaveTo(const QString& path);
    const QString& FileName() const { return m_fileName; }
    void SetSuggestedName(const QString& name) { m_suggestedName = name; }

    FindReplaceDialog& FindDialog();

    // The printer shared by Print, Print Preview and Print Setup, with half-inch margins.
    static QPrinter& SharedPrinter();

private:
    void Print();
    void PrintPreview();

    QTextEdit& m_edit;
    UserInterface& m_ui;
    SaveFileChooser m_chooseSaveFile;
    QString m_fileName;
    QString m_suggestedName;
    std::unique_ptr<FindReplaceDialog> m_find;
};

} // namespace varnel
