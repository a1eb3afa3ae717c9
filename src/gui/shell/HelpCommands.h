#pragma once

#include <QUrl>

#include <functional>
#include <memory>
#include <string>

namespace varnel {

class AppContext;
class HelpWindow;
class UserInterface;

// The maker's addresses; settings of the program.
struct HelpTargets {
    std::string webSite = "https://corvidchips.example/download";
    std::string supportMail = "support@corvidchips.example";
};

// The desktop shell's "open"; false counts as failure.
using ShellOpen = std::function<bool(const QUrl&)>;
ShellOpen DesktopShellOpen();

// The guides, web and mail commands of the Help menus. Each hands its target to the shell
// and shows its "Sorry: cannot access ..." box when that fails, quiet mode or not. The box of
// a guide that is there offers to show it in the program's own help window instead.
class HelpCommands {
public:
    HelpCommands(AppContext& app, UserInterface& ui, HelpTargets targets, ShellOpen open);
    ~HelpCommands();

    void OnHelpContents();
    void OnHelpUserGuide();
    void OnHelpWebSite();
    void OnHelpContact();

    // The guides' files under the program folder.
    std::string ContentsPath() const;
    std::string UserGuidePath() const;

    // The program's own help window, once a guide has been shown in it; else null.
    HelpWindow* Window() const { return m_window.get(); }

private:
    // A guide that cannot be shown also has its path named in the status bar.
    void OpenDocument(const std::string& path);
    // False when the shell could not open it (after the box).
    bool Open(const QUrl& target, const char* failureText);

    AppContext& m_app;
    UserInterface& m_ui;
    HelpTargets m_targets;
    ShellOpen m_open;
    std::unique_ptr<HelpWindow> m_window;
};

} // namespace varnel
