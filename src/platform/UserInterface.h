#pragma once

#include <optional>
#include <string>

namespace varnel {

// The caption of the program's message boxes.
inline constexpr const char* kAppCaption = "Varnel";

// Every message box and file dialog goes through this service, so that the desktop window,
// the terminal and tests each answer them in their own way.
// YesNo: a question whose safe answer is No; No is the default button, and a terminal answers
// No without asking.
enum class MessageButtons { Ok, OkCancel, YesNoCancel, YesNo };
enum class MessageIcon { None, Warning, Question };
enum class MessageResult { Ok = 1, Cancel = 2, Yes = 6, No = 7, Other = 100 };

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
};

// A box as one line, where none can be shown: "CAPTION: TEXT", the text's own line ends left out.
inline std::string MessageLine(const std::string& caption, std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return caption + ": " + text;
}

struct OpenFileRequest {
    std::string title;
    std::string filter; // "Name (*.ext)|*.ext||" as the design writes it
    std::string defaultExtension;
    std::string defaultFileName;
    std::string initialLocation; // empty: the system's choice
};

// A save dialog asks the same things; an empty default extension adds none to the name.
using SaveFileRequest = OpenFileRequest;

class UserInterface {
public:
    virtual ~UserInterface() = default;

    virtual MessageResult ShowMessage(const MessageBoxRequest& request) = 0;
    // The box with a further button beside its standard ones, which answers Other; where no
    // such button can be offered, the plain box.
    virtual MessageResult ShowMessageOffering(const MessageBoxRequest& request, const std::string& otherButton)
    {
        (void)otherButton;
        return ShowMessage(request);
    }
    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<std::string> ChooseOpenFile(const OpenFileRequest& request) = 0;
    // The path to save to (it may not exist yet), or nothing when the user cancelled.
    virtual std::optional<std::string> ChooseSaveFile(const SaveFileRequest& request) = 0;
    // A short progress text of a long command ("block 2 of 4"); may be ignored.
    virtual void ShowProgress(const std::string& text) { (void)text; }
    // Which file a warning that names no file ("Error opening Input file.") was about, and why:
    // "PATH: REASON". Shown beside the warning, never instead of it.
    virtual void ShowFileProblem(const std::string& text) { (void)text; }
    // How a long command ended ("EEPROM: 2 blocks written"), shown until the next command;
    // empty takes it away. May be ignored.
    virtual void ShowResult(const std::string& text) { (void)text; }
    // The serial number a command has just written into a board's EEPROM, shown beside the
    // result until the next command; empty takes it away. May be ignored.
    virtual void ShowSerial(const std::string& serial) { (void)serial; }
    // The system's warning beep; a terminal stays silent.
    virtual void Beep() {}
};

} // namespace varnel
