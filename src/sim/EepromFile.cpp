/*
 * Keeps the contents of a simulated device's EEPROM or memory in a state file between runs.
 * Opening holds the folder open, takes a lock for an EEPROM and reads the stored bytes into
 * m_stored; Load hands those out, and Store writes new contents to a temporary file and renames it
 * over the old one. State files are reached through the open folder descriptor, so access stays
 * with that folder even if its path changes. Store does not touch m_stored, so a later Load still
 * returns what was read at opening.
 */
#include "sim/EepromFile.h"

#include "platform/DirHandles.h"
#include "platform/StrFormat.h"
#include "platform/Trace.h"
#include "sim/StateLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace varnel::sim {
namespace {

std::string ErrorText(int error)
{
    return std::strerror(error);
}

// The stored contents, nothing when there is no state file yet; false with 'error' when the
// file is there but unusable.
bool ReadState(int dir, const std::string& name, const std::string& path, std::size_t minSize, std::size_t maxSize,
               const char* wrongSize, std::optional<std::vector<std::uint8_t>>& stored, std::string& error)
{
    // Non-blocking, so a FIFO planted at the name cannot hang the start.
    const UniqueFd file(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        // No file yet is a normal first start: stored stays empty and Load supplies the blank
        // contents.
        if (errno == ENOENT)
            return true;
        error = errno == ELOOP ? StrFormat("state file %s is not a regular file", path.c_str())
                               : StrFormat("state file %s cannot be read: %s", path.c_str(), ErrorText(errno).c_str());
        return false;
    }
    struct stat info {};
    // Checked on the open descriptor, so the answer is about the very file that is read below.
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = StrFormat("state file %s is not a regular file", path.c_str());
        return false;
    }
    // The test for zero or less comes first, as the casts would turn a negative size into a huge
    // one. A saved memory has minSize equal to maxSize, so just one length passes.
    if (info.st_size <= 0 || static_cast<std::uint64_t>(info.st_size) < minSize ||
        static_cast<std::uint64_t>(info.st_size) > maxSize) {
        error = StrFormat("state file %s has %lld bytes, %s", path.c_str(), static_cast<long long>(info.st_size),
                          wrongSize);
        return false;
    }
    std::vector<std::uint8_t> contents(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::read(file.Get(), contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // read may return fewer bytes than asked, hence the loop; 0 before the buffer is full
        // means the file became shorter after fstat.
        if (n <= 0) {
            error = StrFormat("state file %s cannot be read: %s", path.c_str(),
                              n < 0 ? ErrorText(errno).c_str() : "it shrank while being read");
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    stored = std::move(contents);
    return true;
}

} // namespace

std::optional<EepromFile> EepromFile::Open(const std::string& dir, const std::string& deviceName, std::string& error)
{
    return OpenShaped(dir, deviceName, {".eeprom", 1, kMaxSize, "a size no EEPROM has", true}, error);
}

std::optional<EepromFile> EepromFile::OpenMemory(const std::string& dir, const std::string& deviceName,
                                                 std::size_t size, std::string& error)
{
    return OpenShaped(dir, deviceName, {".memory", size, size, "not the size of a saved memory", false}, error);
}

std::optional<EepromFile> EepromFile::OpenShaped(const std::string& dir, const std::string& deviceName,
                                                 const Shape& shape, std::string& error)
{
    EepromFile file;
    file.m_name = deviceName + shape.suffix;
    file.m_path = dir + "/" + file.m_name;
    file.m_dir.Reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!file.m_dir) {
        error = StrFormat("%s: state folder %s cannot be opened: %s", deviceName.c_str(), dir.c_str(),
                          ErrorText(errno).c_str());
        return std::nullopt;
    }
    // The order matters: reading before taking the lock would let another process that holds it
    // replace the file in between.
    if ((shape.locks && !TakeStateLock(file.m_dir.Get(), dir, deviceName + ".lock", file.m_lock, error)) ||
        !ReadState(file.m_dir.Get(), file.m_name, file.m_path, shape.minSize, shape.maxSize, shape.wrongSize,
                   file.m_stored, error)) {
        error = deviceName + ": " + error;
        return std::nullopt;
    }
    return file;
}

// size counts only when nothing was stored; stored contents keep their own length. 0xFF is what
// erased EEPROM cells read as.
std::vector<std::uint8_t> EepromFile::Load(std::size_t size) const
{
    return m_stored ? *m_stored : std::vector<std::uint8_t>(size, 0xFF);
}

// Returns 0 or an errno value. An object without a path has nowhere to write and reports success.
int EepromFile::Store(const std::vector<std::uint8_t>& contents) const
{
    if (m_path.empty())
        return 0;
    if (m_lock.busy) {
        Trace("sim: %s is in use by another process\n", m_path.c_str());
        return EBUSY;
    }
    std::string tempName;
    UniqueFd temp = CreateTempAt(m_dir.Get(), "." + m_name, tempName);
    if (!temp) {
        // Copied at once, since later calls may change errno.
        const int error = errno;
        Trace("sim: cannot create a file beside %s: %s\n", m_path.c_str(), ErrorText(error).c_str());
        return error;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(contents.data()), contents.size());
    // The data is synced before the rename; otherwise a power cut could leave the final name on
    // unwritten contents.
    const bool written = WriteAll(temp.Get(), bytes) && ::fsync(temp.Get()) == 0;
    int error = written ? 0 : (errno != 0 ? errno : EIO);
    temp.Reset();
    if (written && ::renameat(m_dir.Get(), tempName.c_str(), m_dir.Get(), m_name.c_str()) != 0)
        error = errno;
    // The old file is still in place here, so only the temporary one has to go.
    if (error != 0) {
        Trace("sim: cannot replace %s: %s\n", m_path.c_str(), ErrorText(error).c_str());
        ::unlinkat(m_dir.Get(), tempName.c_str(), 0);
        return error;
    }
    ::fsync(m_dir.Get()); // the rename itself survives a power cut
    return 0;
}

// Creates parent folders as needed; a folder that exists already is success.
bool EnsureStateDir(const std::string& dir, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir)) {
        error = StrFormat("cannot create the simulator state folder \"%s\": %s", dir.c_str(),
                          ec ? ec.message().c_str() : "not a folder");
        return false;
    }
    return true;
}

} // namespace varnel::sim
