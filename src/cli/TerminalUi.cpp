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
    if (request.buttons != MessageButtons::OkCancel)
        return MessageResult::Ok;
    if (ExitSignals::Received())
        return MessageResult::Cancel; // the program is on its way out
    if (m_answerYes) {
        std::cerr << "[OK]\n";
        return MessageResult::Ok;
    }
    std::cerr << "OK or Cancel? [o/c] " << std::flush;
    std::string answer;
    // A signal breaks the read (no restart); it counts as Cancel.
    if (!std::getline(std::cin, answer) || ExitSignals::Received())
        return MessageResult::Cancel;
    return (!answer.empty() && (answer[0] == 'o' || answer[0] == 'O' || answer[0] == 'y' || answer[0] == 'Y'))
               ? MessageResult::Ok
               : MessageResult::Cancel;
}

std::optional<std::string> TerminalUi::ChooseOpenFile(const OpenFileRequest& request)
{
    (void)request;
    if (m_fileAnswers.empty())
        return std::nullopt;
    std::string path = m_fileAnswers.front();
    m_fileAnswers.pop_front();
    return path;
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
