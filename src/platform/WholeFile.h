#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// The start of a file: its size on disk and at most the bytes asked for.
struct FileStart {
    std::uint64_t size = 0;
    std::vector<std::uint8_t> bytes;
};

// Reads up to `limit` bytes from the start of a regular file. Nothing when the path does not
// name a regular file that can be opened and read (a folder, a pipe or a device is refused
// without blocking on it).
std::optional<FileStart> ReadFileStart(const std::string& path, std::size_t limit);

// How ReplaceFile went.
struct ReplaceResult {
    int error = 0;        // 0, or the errno value of the step that failed
    bool inPlace = false; // written into the existing file, its folder taking no new file
};

// Replaces the file at `path` with `bytes`, whole or not at all: the bytes go to a new file
// beside it (under a short name, whatever the length of `path`'s), which is flushed and then
// renamed over the old one. An existing file keeps its permission bits; one the user may not
// write is refused (EACCES), as opening it for writing would be. A writable file in a folder
// that takes no new file is written in place instead. On failure the old file is untouched
// (but for a failed write in place).
ReplaceResult ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes);
// The same for a text.
ReplaceResult ReplaceFile(const std::string& path, std::string_view text);

// Writes every byte to the descriptor, going on after short writes and interruptions; false
// when a write fails (errno tells why).
bool WriteAll(int fd, std::span<const std::uint8_t> bytes);

} // namespace varnel
