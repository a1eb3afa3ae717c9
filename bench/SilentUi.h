#pragma once

// The user interface of a benchmark: no boxes and no files chosen; boxes are counted, since a
// run that was warned about measured something else.
#include "platform/UserInterface.h"

namespace varnel::bench {

class SilentUi : public UserInterface {
public:
    MessageResult ShowMessage(const MessageBoxRequest&) override
    {
        ++boxes;
        return MessageResult::Ok;
    }
    std::optional<std::string> ChooseOpenFile(const OpenFileRequest&) override { return std::nullopt; }
    std::optional<std::string> ChooseSaveFile(const SaveFileRequest&) override { return std::nullopt; }

    int boxes = 0;
};

} // namespace varnel::bench
