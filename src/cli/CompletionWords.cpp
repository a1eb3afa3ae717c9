// varnel-cli --completion-words KIND: the words a shell completes, read from the tables.
#include "cli/CliSession.h"
#include "cli/CliTables.h"
#include "device/OpRequest.h"
#include "sim/DeviceProfile.h"

#include <iostream>

namespace varnel::cli {

// Collects the words first and prints them in one place. The "devices" kind needs a session to
// ask; with a null one, the list stays empty, nothing is printed and the status is still kExitOk.
int PrintCompletionWords(const CliOptions& options, CliSession* session)
{
    const std::string& kind = options.completionWords;
    std::vector<std::string> words;
    if (kind == "commands") {
        for (const CommandRow& command : CommandRows())
            words.emplace_back(command.name);
    } else if (kind == "options") {
        // The tables hold the names bare, so the dashes are added here to give the shell what a
        // user would type.
        for (const OptionInfo* option : AllCliOptions())
            words.push_back("--" + std::string(option->name));
    } else if (kind == "presets") {
        words = sim::PresetNames();
    } else if (kind == "operations") {
        words.assign(kOpTypeNames.begin(), kOpTypeNames.end());
    } else if (kind == "panel-commands") {
        words = PanelCommandNames();
    } else if (kind == "devices" && session) {
        words = DeviceNames(*session);
    }
    for (const std::string& word : words)
        std::cout << word << '\n';
    return kExitOk;
}

} // namespace varnel::cli
