/*
 * Reads the start of a file and replaces files so that a reader finds either the old content or
 * the new. ReplaceFile checks the old file, creates a sibling in the same folder, writes it, sets
 * its mode, flushes, closes and renames, in that order; after a failed step the later ones but the
 * close are skipped and the sibling is removed. When the folder refuses a new file, WriteInPlace
 * takes over and that guarantee is gone. Errors travel as errno values, with 0 for success.
 */
#include "platform/WholeFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel {
namespace {

// Closes a descriptor on every path.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return m_fd; }
    // Closes now; false when the close reported an error (data may not have reached the disk).
    bool Close()
    {
        const int fd = m_fd;
        // Cleared before the close, whatever its outcome, so that the destructor does not close
        // the number again after another thread may have been given it.
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

} // namespace

bool WriteAll(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

namespace {

// A short name in the folder of `path` that no other writer of this process or another one
// picks: `path`'s own name may already be as long as a name can be.
std::string SiblingName(const std::string& path)
{
    // Atomic, as two threads may ask at once; with the process id it gives `/a/b.bin` the sibling
    // `/a/.part-812-0`, then `/a/.part-812-1`.
    static std::atomic<unsigned> counter{0};
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    return (slash == std::string::npos ? std::string() : folder) + ".part-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter++);
}

int ErrorOr(int fallback)
{
    return errno != 0 ? errno : fallback;
}

// Writes `bytes` over the existing file itself.
int WriteInPlace(const std::string& path, std::span<const std::uint8_t> bytes)
{
    Descriptor file(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (file.Get() < 0)
        return ErrorOr(EIO);
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return EINVAL;
    if (!WriteAll(file.Get(), bytes) || ::fsync(file.Get()) != 0)
        return ErrorOr(EIO);
    return file.Close() ? 0 : ErrorOr(EIO);
}

} // namespace

std::optional<FileStart> ReadFileStart(const std::string& path, std::size_t limit)
{
    // Non-blocking, so that a pipe without a writer cannot hold the caller.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    FileStart start;
    start.size = static_cast<std::uint64_t>(info.st_size);
    // The smaller of the two, compared in 64 bits: 10000 bytes on disk and a limit of 4096 read
    // 4096, while `size` stays 10000.
    start.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(start.size, limit)));
    std::size_t filled = 0;
    while (filled < start.bytes.size()) {
        const ssize_t got = ::read(file.Get(), start.bytes.data() + filled, start.bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break; // the file shrank since fstat
        filled += static_cast<std::size_t>(got);
    }
    start.bytes.resize(filled);
    return start;
}

ReplaceResult ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return {S_ISDIR(old.st_mode) ? EISDIR : EINVAL};
    // The rename below needs leave to write the folder, not the file, so a read-only file would be
    // replaced without this check.
    if (exists && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return {ErrorOr(EACCES)};
    std::string sibling;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        sibling = SiblingName(path);
        fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Success and a taken name both go back to the loop condition: the first ends the loop,
        // the second tries the next number.
        if (fd >= 0 || errno == EEXIST)
            continue;
        if (exists && (errno == EACCES || errno == EPERM || errno == EROFS))
            return {WriteInPlace(path, bytes), true};
        return {ErrorOr(EIO)};
    }
    Descriptor file(fd);
    if (file.Get() < 0)
        return {EEXIST};
    int error = WriteAll(file.Get(), bytes) ? 0 : ErrorOr(EIO);
    // The mode given to open is cut by the umask, so the old bits are set outright; 0100644 &
    // 07777 gives 0644.
    if (error == 0 && exists && ::fchmod(file.Get(), old.st_mode & 07777) != 0)
        error = ErrorOr(EPERM);
    // Flushed before the rename, so that the old name does not come to stand for bytes not yet on
    // the disk.
    if (error == 0 && ::fsync(file.Get()) != 0)
        error = ErrorOr(EIO);
    if (!file.Close() && error == 0)
        error = ErrorOr(EIO);
    if (error == 0 && ::rename(sibling.c_str(), path.c_str()) != 0)
        error = ErrorOr(EIO);
    if (error != 0)
        ::unlink(sibling.c_str());
    return {error};
}

ReplaceResult ReplaceFile(const std::string& path, std::string_view text)
{
    return ReplaceFile(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace varnel
