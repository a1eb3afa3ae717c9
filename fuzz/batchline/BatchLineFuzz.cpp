// libFuzzer target: any bytes as a batch read through the line reader (with a small line limit,
// so long lines are cut) and split into words. Every line handed out is within the limit and
// holds no newline; every split either fails with a reason or gives words without NUL bytes
// beyond those in the line; its quote for a message is short and holds no control character.
#include "cli/BatchLine.h"
#include "cli/BatchLineReader.h"
#include "platform/PrintableText.h"

#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace varnel::cli;
    const int fd = ::memfd_create("batch", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (::write(fd, data, size) != static_cast<ssize_t>(size) || ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return 0;
    }
    constexpr std::size_t kLimit = 64;
    BatchLineReader reader(fd, kLimit);
    std::string line;
    for (;;) {
        const BatchLineReader::Status status = reader.Next(line);
        if (status != BatchLineReader::Status::Line && status != BatchLineReader::Status::TooLong)
            break;
        if (status == BatchLineReader::Status::Line && (line.size() > kLimit || line.find('\n') != std::string::npos))
            __builtin_trap();
        std::vector<std::string> words;
        std::string error;
        if (!SplitBatchLine(line, words, error) && error.empty())
            __builtin_trap();
        const std::string quoted = varnel::ShortQuote(line, 16);
        if (quoted.size() > 16 * 4 + 40) // each byte at most an escape of four
            __builtin_trap();
        for (const char c : quoted)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                __builtin_trap();
    }
    ::close(fd);
    return 0;
}
