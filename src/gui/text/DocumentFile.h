#pragma once

#include <QString>

#include <functional>
#include <string>

class QTextDocument;

namespace varnel {

class Document;
class UserInterface;

// What saving a document needs of the application: the service that asks for a file name and
// reports errors, and who is told of a file chosen by Save As (the recent-file list).
struct SaveServices {
    UserInterface* ui = nullptr;
    std::function<void(const std::string& path)> onSavedAs;
};

// Writes a rich-text document: HTML when the name ends in ".htm" or ".html", otherwise plain
// text. False when the file cannot be written.
bool WriteTextDocument(const QTextDocument& text, const QString& path);

// The warning box of a file that cannot be saved.
void WarnCannotSave(UserInterface& ui, const std::string& path);

// Save (saveAs false) and Save As of a document without a filter or extension of its own: the
// name is asked for the first time and at every Save As, nothing is added to it, and the
// document is named after its file. False when the user cancelled or the file could not be
// written (after a warning).
bool SaveDocument(Document& doc, const SaveServices& services, bool saveAs);

} // namespace varnel
