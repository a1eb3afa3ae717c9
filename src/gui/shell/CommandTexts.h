#pragma once

#include "panel/CommandStrings.h"

#include <string>

namespace varnel {

// The string of any command id: the control panel's own strings first, then those of the
// main window, the framework's commands and the application's commands. Ids without a string
// give empty texts.
CommandString CommandTextOf(unsigned id);

} // namespace varnel
