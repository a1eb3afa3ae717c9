#pragma once

#include "app/BackendChoice.h"
#include "app/OptionTable.h"

#include <span>

namespace varnel {

// What both programs take from their command line: the backend, the full control panel, and
// the questions answered before anything starts.
struct StartOptions : BackendChoice {
    bool allCommands = false; // the full control panel
    bool help = false;
    bool version = false;
};

// The options both programs take: --sim PRESETS, --sim-state DIR, --backend NAME,
// --device-id VVVV:PPPP (repeatable), --machine-root DIR, --all-commands, --help (-h), --version.
std::span<const OptionRow<StartOptions>> StartOptionRows();

} // namespace varnel
