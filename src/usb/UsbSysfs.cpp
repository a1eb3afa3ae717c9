/*
 * Reads sysfs and mount table text to tell which disks belong to a USB device, where they are
 * mounted and which driver holds an interface. BlockDevicesBelow collects device numbers under the
 * folder from UsbSysfsDir, and MountPointsOn then matches them against the mount table. Whatever
 * cannot be read counts as absent: the result is empty or shorter, and no error is given.
 */
#include "usb/UsbSysfs.h"

#include "platform/StrFormat.h"
#include "platform/UniqueFd.h"
#include "usb/LibusbDevice.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <sstream>
#include <utility>

namespace varnel {
namespace {

// Deep enough for a disk's partitions below its host, target and SCSI device folders.
constexpr int kMaxDepth = 16;

// One read of up to 64 bytes is enough for a "major:minor" line. The newline must go, because the
// text is later compared with mountinfo fields.
std::string ReadSmallFile(int dirFd, const char* name)
{
    const UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0)
        return {};
    std::array<char, 64> buffer{};
    const ssize_t got = ::read(fd.Get(), buffer.data(), buffer.size());
    std::string text(buffer.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool IsFolder(int dirFd, const dirent& entry)
{
    // DT_UNKNOWN means the file system gave no type, so the entry itself is examined; a link to a
    // folder counts as no folder either way.
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_DIR;
    struct stat info {};
    return ::fstatat(dirFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

// Takes over 'dirFd'.
void Walk(int dirFd, bool inBlockFolder, int depth, std::set<std::string>& devices)
{
    const UniqueFd owned(dirFd);
    DIR* dir = ::fdopendir(::dup(owned.Get()));
    if (!dir)
        return;
    // Folders are gathered here and entered after closedir, so a level waiting for its children
    // keeps one descriptor open, 'owned', instead of two.
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (IsFolder(::dirfd(dir), *entry))
            folders.push_back(name);
        else if (inBlockFolder && name == "dev" && entry->d_type != DT_LNK)
            if (std::string dev = ReadSmallFile(owned.Get(), "dev"); !dev.empty())
                devices.insert(std::move(dev));
    }
    ::closedir(dir);
    if (depth >= kMaxDepth)
        return;
    for (const std::string& name : folders) {
        const int child = ::openat(owned.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Once below "block" the flag stays set, so block/sdb/dev and block/sdb/sdb1/dev both
        // count, the disk and its partition.
        if (child >= 0)
            Walk(child, inBlockFolder || name == "block", depth + 1, devices);
    }
}

// A mountinfo field with its octal escapes ("\040" for a blank) undone.
std::string Unescape(const std::string& field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                text += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

} // namespace

std::string UsbSysfsDir(const std::string& sysfsRoot, const UsbDeviceInfo& info)
{
    return StrFormat("%s/bus/usb/devices/%u-%s", sysfsRoot.c_str(), info.bus, info.portPath.c_str());
}

std::set<std::string> BlockDevicesBelow(const std::string& deviceDir)
{
    std::set<std::string> devices;
    // This open follows links, unlike those in Walk, since the entries of bus/usb/devices are
    // links themselves.
    const int fd = ::open(deviceDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        Walk(fd, false, 0, devices);
    return devices;
}

std::vector<std::string> MountPointsOn(const std::string& mountInfoText, const std::set<std::string>& devices)
{
    std::vector<std::string> points;
    std::istringstream lines(mountInfoText);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, dev, root, point;
        // Splitting at blanks works because blanks inside a field are escaped, so Unescape must
        // come after it. In "36 25 8:17 / /media/my\040disk rw", dev is "8:17" and the point
        // becomes "/media/my disk" (octal 040 is 32, a blank). A line with fewer than five fields
        // is skipped.
        if ((fields >> id >> parent >> dev >> root >> point) && devices.count(dev))
            points.push_back(Unescape(point));
    }
    return points;
}

std::string InterfaceDriver(const std::string& deviceDir, unsigned interfaceNumber)
{
    // The interface's folder is "<device>:<configuration>.<interface>" beside the device's own.
    const std::string prefix = deviceDir.substr(deviceDir.rfind('/') + 1) + ":";
    const std::string suffix = StrFormat(".%u", interfaceNumber);
    DIR* dir = ::opendir(deviceDir.c_str());
    if (!dir)
        return {};
    std::string driver;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // For folder "1-2" and interface 0, "1-2:1.0" fits prefix "1-2:" and suffix ".0"; the dot
        // keeps interface 1 from matching "1-2:1.11".
        if (name.rfind(prefix, 0) != 0 || name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::error_code error;
        // With an error code given, a missing link yields an empty path instead of an exception,
        // and so an empty name.
        driver = std::filesystem::read_symlink(deviceDir + "/" + name + "/driver", error).filename().string();
        break;
    }
    ::closedir(dir);
    return driver;
}

} // namespace varnel
