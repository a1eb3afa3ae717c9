/*
 * Plays the user in tests: each box or dialog request is appended to a public list before its
 * reply is taken from the front of the matching queue, so a test fills the queues first and reads
 * the lists afterwards. A queue that runs out does not fail the test: boxes then answer Ok and
 * file dialogs answer as if cancelled. Nothing here locks, so calls and the test's own reads must
 * not overlap across threads.
 */
#pragma once

#include "platform/UserInterface.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace varnel::test {

// Answers boxes and file dialogs from scripted replies and records what was asked.
class RecordingUserInterface : public UserInterface {
public:
    MessageResult ShowMessage(const MessageBoxRequest& request) override
    {
        messages.push_back(request);
        if (messageReplies.empty())
            return MessageResult::Ok;
        const MessageResult reply = messageReplies.front();
        messageReplies.pop_front();
        return reply;
    }

    MessageResult ShowMessageOffering(const MessageBoxRequest& request, const std::string& otherButton) override
    {
        // Pads with empty strings for the plain messages shown since the last offer, so that
        // offered[i] belongs to messages[i]. After two plain messages the button lands at index 2,
        // where ShowMessage then puts its request; padding after that call would shift it by one.
        // Plain messages at the end leave this list shorter than messages.
        offered.resize(messages.size());
        offered.push_back(otherButton);
        return ShowMessage(request);
    }

    std::optional<std::string> ChooseOpenFile(const OpenFileRequest& request) override
    {
        fileDialogs.push_back(request);
        if (fileReplies.empty())
            return std::nullopt;
        std::optional<std::string> reply = fileReplies.front();
        fileReplies.pop_front();
        return reply;
    }

    std::optional<std::string> ChooseSaveFile(const SaveFileRequest& request) override
    {
        saveDialogs.push_back(request);
        if (saveReplies.empty())
            return std::nullopt;
        std::optional<std::string> reply = saveReplies.front();
        saveReplies.pop_front();
        return reply;
    }

    void ShowProgress(const std::string& text) override { progress.push_back(text); }
    void ShowFileProblem(const std::string& text) override { fileProblems.push_back(text); }
    void ShowResult(const std::string& text) override { results.push_back(text); }
    void ShowSerial(const std::string& serial) override { serials.push_back(serial); }
    void Beep() override { ++beeps; }

    std::vector<MessageBoxRequest> messages;
    std::vector<std::string> offered; // per message: the further button offered, if any
    std::deque<MessageResult> messageReplies;
    std::vector<OpenFileRequest> fileDialogs;
    std::deque<std::optional<std::string>> fileReplies; // nullopt: the user cancels
    std::vector<SaveFileRequest> saveDialogs;
    std::deque<std::optional<std::string>> saveReplies; // nullopt: the user cancels
    std::vector<std::string> progress;
    std::vector<std::string> fileProblems;
    std::vector<std::string> results; // empty entries: a command took the last one away
    std::vector<std::string> serials;
    int beeps = 0;
};

} // namespace varnel::test
