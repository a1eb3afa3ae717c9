/*
 * Shows the program's messages, file choice and status texts through Qt widgets. Message boxes and
 * file dialogs run modally on the main window and return only when the user has answered. Problem
 * and progress texts go to the status bar instead and wait for no answer.
 */
#include "gui/GuiUserInterface.h"

#include "gui/FileFilter.h"
#include "panel/AppContext.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStatusBar>

namespace varnel {

// With a null status bar, problem and progress texts are dropped; with a null window, the dialogs
// open without a parent.
void GuiUserInterface::SetMainWindow(QWidget* window, QStatusBar* statusBar)
{
    m_window = window;
    m_statusBar = statusBar;
}

MessageResult GuiUserInterface::ShowMessage(const MessageBoxRequest& request)
{
    const bool okCancel = request.buttons == MessageButtons::OkCancel;
    // Icons other than Warning show none, and an empty caption becomes the application's.
    QMessageBox box(request.icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    QString::fromStdString(request.caption.empty() ? std::string(kAppCaption) : request.caption),
                    QString::fromStdString(request.text),
                    okCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok, m_window.data());
    // In a box with only an OK button, Escape or closing the window also counts as OK, so Cancel
    // comes back only from an OK/Cancel box.
    return box.exec() == QMessageBox::Ok ? MessageResult::Ok : MessageResult::Cancel;
}

std::optional<std::string> GuiUserInterface::ChooseOpenFile(const OpenFileRequest& request)
{
    QFileDialog dialog(m_window.data(), QString::fromStdString(request.title),
                       QString::fromStdString(request.initialLocation), QtFileFilter(request.filter));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Completes a name typed without a suffix.
    if (!request.defaultExtension.empty())
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    if (!request.defaultFileName.empty())
        dialog.selectFile(QString::fromStdString(request.defaultFileName));
    // Cancelling and accepting with nothing selected both come back as no choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

void GuiUserInterface::ShowFileProblem(const std::string& text)
{
    if (m_statusBar)
        m_statusBar->showMessage(QString::fromStdString(text));
}

void GuiUserInterface::ShowProgress(const std::string& text)
{
    if (!m_statusBar)
        return;
    m_statusBar->showMessage(QString::fromStdString(text));
    // Long commands run on this thread; the text would not show before they end otherwise.
    m_statusBar->repaint();
}

} // namespace varnel
