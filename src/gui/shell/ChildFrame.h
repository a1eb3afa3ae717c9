#pragma once

#include <QMdiSubWindow>

#include <functional>
#include <optional>

namespace varnel {

class Document;

// Takes the system menu's Close key off a sub-window, so that the main window's Ctrl+W and
// Ctrl+F4 reach it.
void LeaveCloseKeysToMainWindow(QMdiSubWindow& sub);

// The window of one document inside the main window. Closing it asks the main window to
// close the document (which may ask to save first); the document's closing removes the window.
class ChildFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit ChildFrame(Document* doc = nullptr);

    Document* Doc() const { return m_doc; }
    // Lets go of the document before it is destroyed.
    virtual void DetachDocument() { m_doc = nullptr; }

    // The frame's own commands (its views' edit and save commands); false for others.
    virtual bool OnCommand(unsigned id);
    virtual std::optional<bool> CommandAvailability(unsigned id) const;

    // Set by the main window: closes the document of this window.
    std::function<void()> closeDocument;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Document* m_doc;
};

} // namespace varnel
