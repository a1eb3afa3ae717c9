#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace varnel {

class AppContext;

struct InputFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, InputFileCloser>;

// Opens a firmware, EEPROM or transfer file for reading ("rb"). Only a regular file opens: the
// path is opened non-blocking and checked with fstat first, so a FIFO cannot hang the command
// and a device node such as /dev/zero cannot feed it without end. Null with the reason in
// 'reason' otherwise.
InputFile OpenInputFile(const std::string& path, std::string& reason);

// The same for a command whose warning text names no file: the user also learns which file and
// why, through the user interface's ShowFileProblem (terminal: stderr; desktop: status bar).
InputFile OpenInputFile(AppContext& app, const std::string& path);

} // namespace varnel
