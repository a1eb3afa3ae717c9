#include "gui/shell/HelpCommands.h"

#include "panel/AppContext.h"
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
    // A viewer would be started for a missing file all the same and report nothing back.
    if (!QFileInfo(QString::fromStdString(path)).isFile())
        m_ui.ShowMessage({failure, kAppCaption, MessageButtons::Ok, MessageIcon::Warning});
    else if (Open(QUrl::fromLocalFile(QString::fromStdString(path)), failure))
        return;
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
