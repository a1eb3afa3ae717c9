#include "cli/TerminalUi.h"

#include "platform/ExitSignals.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace varnel::cli {

MessageResult TerminalUi::ShowMessage(const MessageBoxRequest& request)
{
    if (m_progressShown) {
        std::cerr << '\n';
        m_progressShown = false;
    }
    if (request.icon == MessageIcon::Warning)
        m_warningShown = true;
    std::string text = request.text;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    std::cerr << request.caption << ": " << text << '\n';
    if (request.buttons == MessageButtons::Ok)
        return MessageResult::Ok;
    if (ExitSignals::Received())
        return MessageResult::Cancel; // the program is on its way out
    const bool yesNo = request.buttons == MessageButtons::YesNoCancel;
    if (m_answerYes) {
        std::cerr << (yesNo ? "[Yes]\n" : "[OK]\n");
        return yesNo ? MessageResult::Yes : MessageResult::Ok;
    }
    std::cerr << (yesNo ? "Yes, No or Cancel? [y/n/c] " : "OK or Cancel? [o/c] ") << std::flush;
    std::string answer;
    // A signal breaks the read (no restart); it counts as Cancel.
    if (!std::getline(std::cin, answer) || answer.empty() || ExitSignals::Received())
        return MessageResult::Cancel;
    const char first = answer[0];
    if (yesNo && (first == 'n' || first == 'N'))
        return MessageResult::No;
    if (first == 'o' || first == 'O' || first == 'y' || first == 'Y')
        return yesNo ? MessageResult::Yes : MessageResult::Ok;
    return MessageResult::Cancel;
}

std::optional<std::string> TerminalUi::NextFileAnswer()
{
    if (m_fileAnswers.empty())
        return std::nullopt;
    std::string path = m_fileAnswers.front();
    m_fileAnswers.pop_front();
    return path;
}

std::optional<std::string> TerminalUi::ChooseOpenFile(const OpenFileRequest& request)
{
    (void)request;
    return NextFileAnswer();
}

std::optional<std::string> TerminalUi::ChooseSaveFile(const SaveFileRequest& request)
{
    (void)request;
    return NextFileAnswer();
}

void TerminalUi::ShowFileProblem(const std::string& text)
{
    std::cerr << "varnel-cli: " << text << '\n';
}

void TerminalUi::ShowProgress(const std::string& text)
{
    if (!isatty(STDERR_FILENO))
        return;
    std::cerr << '\r' << text << "\x1b[K" << std::flush;
    m_progressShown = true;
}

} // namespace varnel::cli
