/*
 * Claims a device with two non-blocking flocks taken in order: first the folder, through a table
 * shared by the whole process, then the device's own file. Losing either to another holder returns
 * true with busy set, so a caller must check busy even after success; false means the claim could
 * not be decided. A folder that cannot be written may leave the device descriptor empty, with only
 * the folder lock held.
 */
#include "sim/StateLock.h"

#include "platform/StrFormat.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace varnel::sim {
namespace {

// One folder lock per folder and process: flock excludes every other open of the folder,
// this process's own included, so devices of one run share it.
std::shared_ptr<const UniqueFd> LockFolder(int dir, bool& busy, std::string& error)
{
    static std::mutex mutex;
    // Keyed by device and inode, so different paths to one folder find the same lock. The pointers
    // are weak: the lock ends with its last StateLock, and a later call takes it anew.
    static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<const UniqueFd>> held;
    struct stat info {};
    if (::fstat(dir, &info) != 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    // Held until the new lock is in the table; otherwise two threads could both miss it, and the
    // second would find the folder busy because of its own process.
    std::lock_guard lock(mutex);
    const auto key = std::make_pair(info.st_dev, info.st_ino);
    if (auto kept = held[key].lock())
        return kept;
    auto folder = std::make_shared<UniqueFd>(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!*folder) {
        error = std::strerror(errno);
        return nullptr;
    }
    if (::flock(folder->Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            error = std::strerror(errno);
            return nullptr;
        }
        busy = true;
        return nullptr;
    }
    held[key] = folder;
    return folder;
}

bool FolderWritable(int dir)
{
    // AT_EACCESS tests the effective user, as opening a file does.
    return ::faccessat(dir, ".", W_OK, AT_EACCESS) == 0;
}

} // namespace

bool MayGoWithoutLockFile(int openError, bool folderWritable)
{
    // A read-only file system, or a folder this user cannot write, keeps nothing of this run.
    return openError == EROFS || (openError == EACCES && !folderWritable);
}

bool TakeStateLock(int dir, const std::string& dirPath, const std::string& lockName, StateLock& lock,
                   std::string& error)
{
    const std::string lockPath = dirPath + "/" + lockName;
    std::string reason;
    lock.folder = LockFolder(dir, lock.busy, reason);
    if (lock.busy)
        return true;
    if (!lock.folder) {
        error = StrFormat("state folder %s cannot be locked: %s", dirPath.c_str(), reason.c_str());
        return false;
    }
    lock.device.Reset(::openat(dir, lockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    // flock needs no write access, so a read-only descriptor excludes others just as well.
    if (!lock.device && errno == EACCES) // another's lock file we may read still locks
        lock.device.Reset(::openat(dir, lockName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!lock.device) {
        // Saved first, since the folder check may overwrite errno before the message is built.
        const int openError = errno;
        if (MayGoWithoutLockFile(openError, FolderWritable(dir)))
            return true;
        error = StrFormat("lock file %s cannot be opened: %s; the device is busy or not ours", lockPath.c_str(),
                          std::strerror(openError));
        return false;
    }
    struct stat info {};
    if (::fstat(lock.device.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = StrFormat("lock file %s is not a regular file", lockPath.c_str());
        return false;
    }
    if (::flock(lock.device.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            error = StrFormat("lock file %s cannot be locked: %s", lockPath.c_str(), std::strerror(errno));
            return false;
        }
        lock.busy = true;
        // A busy result keeps no locks; the folder stays locked if another device here shares it.
        lock.device.Reset();
        lock.folder.reset();
    }
    return true;
}

} // namespace varnel::sim
