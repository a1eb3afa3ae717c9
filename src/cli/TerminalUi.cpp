#include "cli/TerminalUi.h"

#include "platform/ExitSignals.h"
#include "platform/PrintableText.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <poll.h>
#include <unistd.h>

namespace varnel::cli {
namespace {

// True once standard input has something to read (or has ended); false for an exit signal.
bool WaitForAnswerOrSignal()
{
    if (std::cin.rdbuf()->in_avail() > 0)
        return true;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {ExitSignals::WakeFd(), POLLIN, 0}};
    while (::poll(fds, ExitSignals::WakeFd() >= 0 ? 2 : 1, -1) < 0)
        if (errno != EINTR)
            return true;
    return (fds[1].revents & POLLIN) == 0 || ExitSignals::WakeFd() < 0;
}

} // namespace

MessageResult TerminalUi::ShowMessage(const MessageBoxRequest& request)
{
    if (m_progressShown) {
        std::cerr << '\n';
        m_progressShown = false;
    }
    if (request.icon == MessageIcon::Warning)
        m_warningShown = true;
    std::cerr << PrintableLines(MessageLine(request.caption, request.text)) << '\n';
    if (request.buttons == MessageButtons::Ok)
        return MessageResult::Ok;
    if (request.buttons == MessageButtons::YesNo) {
        // Only an option given up front says Yes to such a question; --yes does not.
        std::cerr << "[No]\n";
        m_warningShown = true;
        return MessageResult::No;
    }
    if (ExitSignals::Received())
        return MessageResult::Cancel; // the program is on its way out
    if (m_inputTaken && !m_answerYes) {
        std::cerr << "[Cancel: standard input carries the batch]\n";
        return MessageResult::Cancel;
    }
    const bool yesNo = request.buttons == MessageButtons::YesNoCancel;
    if (m_answerYes) {
        std::cerr << (yesNo ? "[Yes]\n" : "[OK]\n");
        return yesNo ? MessageResult::Yes : MessageResult::Ok;
    }
    std::cerr << (yesNo ? "Yes, No or Cancel? [y/n/c] " : "OK or Cancel? [o/c] ") << std::flush;
    std::string answer;
    // A signal while waiting counts as Cancel; its wake-up pipe stays readable, so one that
    // comes just before the wait is not missed.
    if (!WaitForAnswerOrSignal() || !std::getline(std::cin, answer) || answer.empty() || ExitSignals::Received())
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
    std::cerr << "varnel-cli: " << PrintableLines(text) << '\n';
}

void TerminalUi::ShowProgress(const std::string& text)
{
    if (!isatty(STDERR_FILENO))
        return;
    std::cerr << '\r' << Printable(text) << "\x1b[K" << std::flush;
    m_progressShown = true;
}

} // namespace varnel::cli
