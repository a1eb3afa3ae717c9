#include "gui/shell/GuiUserInterface.h"

#include "gui/shell/BusyPump.h"
#include "gui/shell/FileFilter.h"
#include "gui/shell/GuiIds.h"
#include "panel/AppContext.h"
#include "platform/ExitSignals.h"
#include "platform/PrintableText.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeView>

#include <iostream>

namespace varnel {
namespace {

// A box belongs to the modal dialog that asked for it (the options sheet, the cable test),
// so that dialog stays in view under it; otherwise to the main window.
QWidget* BoxParent(QWidget* mainWindow)
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return mainWindow;
}

} // namespace

void GuiUserInterface::SetMainWindow(QWidget* window, QStatusBar* statusBar, QLabel* idlePrompt)
{
    m_window = window;
    m_statusBar = statusBar;
    m_idlePrompt = idlePrompt;
}

MessageResult GuiUserInterface::ShowMessage(const MessageBoxRequest& request)
{
    return ShowMessageOffering(request, std::string());
}

MessageResult GuiUserInterface::ShowMessageOffering(const MessageBoxRequest& request, const std::string& otherButton)
{
    const std::string caption = request.caption.empty() ? std::string(kAppCaption) : request.caption;
    // Once Ctrl-C or kill has asked the program to end, nobody may be there to read a box, and
    // the program ends within a second whatever is open: no box is shown. Its text goes to
    // stderr with the answer that starts nothing new: No to a question (a changed document is
    // then not saved, which the line says; Cancel would keep the program open), Cancel to OK or
    // Cancel.
    if (ExitSignals::Received()) {
        std::cerr << PrintableLines(MessageLine(caption, request.text)) << '\n';
        switch (request.buttons) {
        case MessageButtons::Ok: return MessageResult::Ok;
        case MessageButtons::OkCancel:
            std::cerr << "[Cancel: the program was told to exit]\n";
            return MessageResult::Cancel;
        default: std::cerr << "[No: the program was told to exit]\n"; return MessageResult::No;
        }
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (request.buttons == MessageButtons::OkCancel)
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
    else if (request.buttons == MessageButtons::YesNoCancel)
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    else if (request.buttons == MessageButtons::YesNo)
        buttons = QMessageBox::Yes | QMessageBox::No;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    if (request.icon == MessageIcon::Warning)
        icon = QMessageBox::Warning;
    else if (request.icon == MessageIcon::Question)
        icon = QMessageBox::Question;
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(request.text), buttons,
                    BoxParent(m_window));
    if (request.buttons == MessageButtons::YesNo) {
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
    }
    QAbstractButton* other =
        otherButton.empty() ? nullptr : box.addButton(QString::fromStdString(otherButton), QMessageBox::ActionRole);
    const int answer = box.exec();
    if (other && box.clickedButton() == other)
        return MessageResult::Other;
    switch (answer) {
    case QMessageBox::Ok: return MessageResult::Ok;
    case QMessageBox::Yes: return MessageResult::Yes;
    case QMessageBox::No: return MessageResult::No;
    default: return MessageResult::Cancel;
    }
}

std::optional<std::string> GuiUserInterface::RunFileDialog(const OpenFileRequest& request, bool save)
{
    if (ExitSignals::Received())
        return std::nullopt; // on the way out: no file is chosen any more
    QFileDialog dialog(BoxParent(m_window), QString::fromStdString(request.title),
                       QString::fromStdString(request.initialLocation), QtFileFilter(request.filter));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (!request.defaultExtension.empty())
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    if (!request.defaultFileName.empty())
        dialog.selectFile(QString::fromStdString(request.defaultFileName));
    // The detail view's size, type and date columns as wide as what they show, never cut short.
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView")))
        for (int column = 1; column < details->header()->count(); ++column)
            details->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    const int answer = dialog.exec();
    // The command that asked goes on at once, often for long: leave no trace of the dialog.
    BusyPump::RepaintWindows();
    if (answer != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

std::optional<std::string> GuiUserInterface::ChooseOpenFile(const OpenFileRequest& request)
{
    return RunFileDialog(request, false);
}

std::optional<std::string> GuiUserInterface::ChooseSaveFile(const SaveFileRequest& request)
{
    return RunFileDialog(request, true);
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

void GuiUserInterface::Beep()
{
    QApplication::beep();
}

} // namespace varnel

namespace varnel {

void GuiUserInterface::ShowResult(const std::string& text)
{
    if (!m_idlePrompt)
        return;
    m_idlePrompt->setText(text.empty() ? QString::fromLatin1(kIdlePrompt) : QString::fromStdString(text));
    if (m_statusBar)
        m_statusBar->clearMessage();
    if (text.empty())
        ShowSerial({});
}

void GuiUserInterface::ShowSerial(const std::string& serial)
{
    if (!m_statusBar)
        return;
    if (!m_serial) {
        if (serial.empty())
            return;
        m_serial = new QLabel(m_statusBar);
        m_serial->setObjectName(QStringLiteral("serialField"));
        m_statusBar->insertPermanentWidget(0, m_serial); // left of the key indicators
    }
    m_serial->setText(serial.empty() ? QString() : QStringLiteral("Serial %1").arg(QString::fromStdString(serial)));
    m_serial->setVisible(!serial.empty());
}

} // namespace varnel
