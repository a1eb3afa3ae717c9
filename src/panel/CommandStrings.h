#pragma once

#include <optional>
#include <string_view>

namespace varnel {

// The string of a command or control id: the status bar shows the prompt, a bar the tool tip.
struct CommandString {
    std::string_view prompt;
    std::string_view toolTip;
};

// The string of a control panel command or control, or nothing for ids it has none for
// (those of the framework and the main window).
std::optional<CommandString> FindCommandString(unsigned id);

} // namespace varnel
