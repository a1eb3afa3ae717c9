#pragma once

#include "platform/UserInterface.h"

#include <deque>
#include <string>

namespace varnel::cli {

// The terminal's answer to boxes and file dialogs: texts go to stderr, OK or Cancel is asked on
// the terminal (or answered OK with --yes), open and save dialogs take the paths the command gave.
class TerminalUi : public UserInterface {
public:
    explicit TerminalUi(bool answerYes) : m_answerYes(answerYes) {}

    MessageResult ShowMessage(const MessageBoxRequest& request) override;
    std::optional<std::string> ChooseOpenFile(const OpenFileRequest& request) override;
    std::optional<std::string> ChooseSaveFile(const SaveFileRequest& request) override;
    void ShowProgress(const std::string& text) override;
    void ShowFileProblem(const std::string& text) override;

    // The path the next file dialog answers with.
    void QueueFileAnswer(const std::string& path) { m_fileAnswers.push_back(path); }

    // A warning box was shown (the exit status then says failure).
    bool WarningShown() const { return m_warningShown; }
    void ForgetWarnings() { m_warningShown = false; }
    void ForgetFileAnswers() { m_fileAnswers.clear(); }
    // Standard input carries a batch: questions are not answered from it.
    void SetInputTaken(bool taken) { m_inputTaken = taken; }

private:
    std::optional<std::string> NextFileAnswer();

    bool m_answerYes;
    bool m_warningShown = false;
    bool m_progressShown = false;
    bool m_inputTaken = false;
    std::deque<std::string> m_fileAnswers;
};

} // namespace varnel::cli
