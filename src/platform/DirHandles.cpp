/*
 * Works on names relative to an open directory descriptor, so each step stays tied to the folder
 * that was opened even if its path changes. OpenDirAt yields the descriptor that the listing,
 * reading and creating functions take. A new file begins in CreateTempAt and is filled through
 * WriteAll or CopyAllAndSync; the final rename, or the removal after a failure, is left to the
 * caller.
 */
#include "platform/DirHandles.h"

#include "platform/StrFormat.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace varnel {
namespace {

constexpr int kTempNameAttempts = 16;

} // namespace

UniqueFd OpenDirAt(int parent, const std::string& name, bool create)
{
    // EEXIST is accepted because the open below decides whether what already stands there is a
    // real folder.
    if (create && ::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST)
        return UniqueFd();
    return UniqueFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

mode_t KindAt(int dir, const std::string& name)
{
    struct stat info {};
    // Any failure gives 0, not only a missing name.
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    return info.st_mode & S_IFMT;
}

std::vector<std::string> NamesIn(int dir)
{
    std::vector<std::string> names;
    // The duplicate shares its read position with 'dir', so without the rewind below a second
    // listing would start where the first ended.
    const int copy = ::dup(dir); // closedir closes the handle it was given
    DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!listing) {
        // A failed fdopendir has not taken over the descriptor.
        if (copy >= 0)
            ::close(copy);
        return names;
    }
    ::rewinddir(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(listing);
    return names;
}

bool ReadSmallFileAt(int dir, const std::string& name, std::size_t limit, std::string& contents)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the S_ISREG test then
    // refuses it.
    const UniqueFd file(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > limit)
        return false;
    // The size is fixed here, so bytes appended meanwhile are not read and 'limit' holds.
    contents.assign(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::read(file.Get(), contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    contents.resize(done);
    return true;
}

UniqueFd CreateTempAt(int dir, const std::string& stem, std::string& tempName)
{
    std::random_device random;
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        // Stem "a.cfg" and random value 0x1f give "a.cfg.0000001f.varnel-new".
        tempName = StrFormat("%s.%08x.varnel-new", stem.c_str(), static_cast<unsigned>(random()));
        UniqueFd temp(::openat(dir, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // Only a taken name leads to another try; other errors end the search at once.
        if (temp || errno != EEXIST)
            return temp;
    }
    return UniqueFd();
}

bool WriteAll(int fd, std::string_view contents)
{
    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure, since repeating it might never end.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool CopyAllAndSync(int from, int to)
{
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // The flush comes before success is reported, so a caller can rename the target into place
        // knowing its data was synced.
        if (n == 0)
            return ::fsync(to) == 0;
        if (!WriteAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(n))))
            return false;
    }
}

} // namespace varnel
