#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace varnel {

struct InputFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, InputFileCloser>;

// Opens a firmware or EEPROM file for reading ("rb"); null when it cannot be opened.
inline InputFile OpenInputFile(const std::string& path)
{
    return InputFile(std::fopen(path.c_str(), "rb"));
}

} // namespace varnel
