#pragma once

// Work in folders that others may write: by directory handle, one name at a time and never
// through a symbolic link, so a folder swapped for a link meanwhile cannot lead a change
// elsewhere; files are replaced through fresh, exclusively created temporary files.
#include "platform/UniqueFd.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace varnel {

// The folder 'name' inside 'parent' (made first when asked); closed when it is a link or no folder.
UniqueFd OpenDirAt(int parent, const std::string& name, bool create);
// What 'name' inside 'dir' is, without following a link; 0 when it is not there.
mode_t KindAt(int dir, const std::string& name);
// The names in a folder, without "." and "..".
std::vector<std::string> NamesIn(int dir);
// Reads a regular file of at most 'limit' bytes; false for anything else.
bool ReadSmallFileAt(int dir, const std::string& name, std::size_t limit, std::string& contents);
// A fresh, exclusively created file in 'dir' (mode 0600); its name goes to 'tempName'.
UniqueFd CreateTempAt(int dir, const std::string& stem, std::string& tempName);
// Writes everything (a short write goes on where it stopped).
bool WriteAll(int fd, std::string_view contents);
// Copies the rest of one file into another and flushes the target to the disk.
bool CopyAllAndSync(int from, int to);

} // namespace varnel
