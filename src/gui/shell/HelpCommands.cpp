#include "gui/shell/HelpCommands.h"

#include "gui/shell/HelpWindow.h"
#include "panel/AppContext.h"
#include "platform/Trace.h"
#include "platform/UserInterface.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace varnel {

ShellOpen DesktopShellOpen()
{
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

HelpCommands::HelpCommands(AppContext& app, UserInterface& ui, HelpTargets targets, ShellOpen open)
    : m_app(app), m_ui(ui), m_targets(std::move(targets)), m_open(std::move(open))
{}

HelpCommands::~HelpCommands() = default;

std::string HelpCommands::ContentsPath() const
{
    return m_app.m_strAppDir + "/Doc/html/TolmDevK/TolmDevK.html";
}

std::string HelpCommands::UserGuidePath() const
{
    return m_app.m_strAppDir + "/Doc/html/TolmUser/TolmUser.html";
}

void HelpCommands::OnHelpContents()
{
    OpenDocument(ContentsPath());
}

void HelpCommands::OnHelpUserGuide()
{
    OpenDocument(UserGuidePath());
}

void HelpCommands::OnHelpWebSite()
{
    Open(QUrl(QString::fromStdString(m_targets.webSite)), "Sorry: cannot access web location");
}

void HelpCommands::OnHelpContact()
{
    Open(QUrl(QString::fromStdString("mailto:" + m_targets.supportMail)), "Sorry: cannot access email");
}

void HelpCommands::OpenDocument(const std::string& path)
{
    constexpr const char* failure = "Sorry: cannot access document";
    const QString page = QString::fromStdString(path);
    Trace("QVT:HelpCommands: help page %s\n", path.c_str());
    // A viewer would be started for a missing file all the same and report nothing back.
    if (!QFileInfo(page).isFile()) {
        m_ui.ShowMessage({failure, kAppCaption, MessageButtons::Ok, MessageIcon::Warning});
    } else if (m_open && m_open(QUrl::fromLocalFile(page))) {
        return;
    } else {
        // No program for HTML files: the page can still be read here.
        const MessageResult answer = m_ui.ShowMessageOffering(
            {failure, kAppCaption, MessageButtons::Ok, MessageIcon::Warning}, "Show in Help Window");
        if (answer == MessageResult::Other) {
            if (!m_window)
                m_window = std::make_unique<HelpWindow>();
            if (m_window->ShowPage(page))
                return;
        }
    }
    // The box cannot say where the page is; the status bar does, for opening it by hand.
    m_ui.ShowResult("Help page: " + path);
}

bool HelpCommands::Open(const QUrl& target, const char* failureText)
{
    if (m_open && m_open(target))
        return true;
    m_ui.ShowMessage({failureText, kAppCaption, MessageButtons::Ok, MessageIcon::Warning});
    return false;
}

} // namespace varnel
