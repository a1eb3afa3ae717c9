#pragma once

#include "firmware/InputFile.h"

#include <string>

namespace varnel {

class AppContext;

// The same for a command whose warning text names no file: the user also learns which file and
// why, through the user interface's ShowFileProblem (terminal: stderr; desktop: status bar).
InputFile OpenInputFile(AppContext& app, const std::string& path);

} // namespace varnel
