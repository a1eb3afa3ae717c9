#pragma once

#include "platform/UserInterface.h"

#include <QPointer>

class QLabel;
class QStatusBar;
class QWidget;

namespace varnel {

// Boxes and file dialogs of the desktop: QMessageBox and Qt's own QFileDialog (never the
// platform's native one). Progress texts and file problems go to the main window's status bar.
class GuiUserInterface : public UserInterface {
public:
    MessageResult ShowMessage(const MessageBoxRequest& request) override;
    MessageResult ShowMessageOffering(const MessageBoxRequest& request, const std::string& otherButton) override;
    std::optional<std::string> ChooseOpenFile(const OpenFileRequest& request) override;
    std::optional<std::string> ChooseSaveFile(const SaveFileRequest& request) override;
    void ShowProgress(const std::string& text) override;
    void ShowFileProblem(const std::string& text) override;
    // Results take the idle prompt's place in the status bar until the next command.
    void ShowResult(const std::string& text) override;
    // "Serial S" in a field of the status bar of its own, until the result is taken away.
    void ShowSerial(const std::string& serial) override;
    void Beep() override;

    // The window boxes are centred on (none: the screen), the status bar of progress and its
    // idle prompt.
    void SetMainWindow(QWidget* window, QStatusBar* statusBar, QLabel* idlePrompt);

private:
    std::optional<std::string> RunFileDialog(const OpenFileRequest& request, bool save);

    QPointer<QWidget> m_window;
    QPointer<QStatusBar> m_statusBar;
    QPointer<QLabel> m_idlePrompt;
    QPointer<QLabel> m_serial; // made on first use
};

} // namespace varnel
