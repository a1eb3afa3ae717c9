#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

// Replaces the file at `path` with `bytes`, whole or not at all: the bytes go to a new file
// beside it, which is flushed and then renamed over the old one. An existing file keeps its
// permission bits. False when any step fails; the old file is then untouched.
bool ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes);

// Writes every byte to the descriptor, going on after short writes and interruptions; false
// when a write fails (errno tells why).
bool WriteAll(int fd, std::span<const std::uint8_t> bytes);

} // namespace varnel
