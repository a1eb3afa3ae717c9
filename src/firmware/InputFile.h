#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace varnel {

struct InputFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, InputFileCloser>;

// Opens a firmware or EEPROM file for reading ("rb"); null when it cannot be opened. A folder
// opens on Linux but holds no image: it counts as a file that cannot be opened.
inline InputFile OpenInputFile(const std::string& path)
{
    InputFile file(std::fopen(path.c_str(), "rb"));
    struct stat info {};
    if (file && (fstat(fileno(file.get()), &info) != 0 || S_ISDIR(info.st_mode)))
        file.reset();
    return file;
}

} // namespace varnel
