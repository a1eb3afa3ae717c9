#pragma once

// What a shell command prints on its standard output, for the tests that compare against a
// reference tool (as31, s51, tshark, lsusb).

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace varnel::test {

// The command's whole output; its exit status in 'status' when asked (-1 when it did not run).
inline std::string RunCapture(const std::string& command, int* status = nullptr)
{
    std::string output;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (pipe) {
        std::array<char, 4096> chunk{};
        for (std::size_t n = 0; (n = std::fread(chunk.data(), 1, chunk.size(), pipe.get())) > 0;)
            output.append(chunk.data(), n);
    }
    const int ended = pipe ? pclose(pipe.release()) : -1;
    if (status)
        *status = ended;
    return output;
}

} // namespace varnel::test
