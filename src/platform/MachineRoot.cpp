// The machine root's folders and files; the registry half is in MachineRootKeys.cpp.
#include "platform/MachineRoot.h"

#include "platform/DirHandles.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel {

namespace fs = std::filesystem;

MachineRoot::MachineRoot(const std::string& dir) : m_dirText(dir)
{
    if (dir.empty())
        return;
    std::error_code ec;
    fs::path root = fs::absolute(dir, ec).lexically_normal();
    if (ec)
        return;
    if (!root.has_filename() && root.has_parent_path() && root != root.root_path())
        root = root.parent_path(); // "DIR/" names the same folder as "DIR"
    m_root = root;
}

std::string MachineRoot::DefaultDir()
{
    std::string base;
    // A relative XDG_DATA_HOME is invalid and to be ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/share";
    else
        return {};
    return base + "/varnel/machine";
}

std::string MachineRoot::WindowsDirectory() const
{
    return m_root.empty() ? std::string() : (m_root / "windows").string();
}

std::string MachineRoot::SystemDirectory() const
{
    return m_root.empty() ? std::string() : (m_root / "windows" / "system").string();
}

UniqueFd MachineRoot::OpenRoot(bool create) const
{
    if (m_root.empty())
        return UniqueFd();
    if (create) {
        std::error_code ec;
        fs::create_directories(m_root, ec); // a new machine root
    }
    // The root itself is the user's choice and may be reached through a link; below it, never.
    return UniqueFd(::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The folder holding the file a full path names and the file's name, when the path lies below
// the root; the folders on the way are opened one by one (made when asked), never through a link.
std::optional<MachineRoot::Place> MachineRoot::FileInside(const std::string& path, bool create) const
{
    if (m_root.empty() || path.empty())
        return std::nullopt;
    const fs::path given(path);
    if (!given.is_absolute())
        return std::nullopt;
    for (const auto& part : given)
        if (part == "..")
            return std::nullopt;
    const fs::path relative = given.lexically_normal().lexically_relative(m_root);
    if (relative.empty() || *relative.begin() == ".." || *relative.begin() == "." || !relative.has_filename())
        return std::nullopt;
    Place place{OpenRoot(create), relative.filename().string()};
    for (const auto& part : relative.parent_path()) {
        if (!place.dir)
            return std::nullopt;
        place.dir = OpenDirAt(place.dir.Get(), part.string(), create);
    }
    if (!place.dir)
        return std::nullopt;
    return place;
}

bool MachineRoot::CopyFile(const std::string& source, const std::string& target) const
{
    // The source may lie anywhere, but only a regular file is copied (a FIFO would hang us).
    const UniqueFd from(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!from || ::fstat(from.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const auto to = FileInside(target, true);
    if (!to || KindAt(to->dir.Get(), to->name) == S_IFDIR)
        return false;
    // Written beside the target and renamed over it, so the target is old or new, never half.
    std::string tempName;
    const UniqueFd temp = CreateTempAt(to->dir.Get(), to->name, tempName);
    if (!temp)
        return false;
    BeforeChange();
    if (!CopyAllAndSync(from.Get(), temp.Get()) ||
        ::renameat(to->dir.Get(), tempName.c_str(), to->dir.Get(), to->name.c_str()) != 0) {
        ::unlinkat(to->dir.Get(), tempName.c_str(), 0);
        return false;
    }
    return true;
}

bool MachineRoot::DeleteFile(const std::string& path) const
{
    const auto file = FileInside(path, false);
    if (!file || KindAt(file->dir.Get(), file->name) != S_IFREG)
        return false;
    BeforeChange();
    return ::unlinkat(file->dir.Get(), file->name.c_str(), 0) == 0;
}

bool MachineRoot::FileExists(const std::string& path) const
{
    const auto file = FileInside(path, false);
    return file && KindAt(file->dir.Get(), file->name) == S_IFREG;
}

bool MachineRoot::FlushKey() const
{
    UniqueFd dir = OpenRoot(false);
    for (const char* name : {"registry", "HKEY_LOCAL_MACHINE"}) {
        if (!dir)
            return !m_root.empty(); // nothing written yet, nothing to flush
        dir = OpenDirAt(dir.Get(), name, false);
    }
    return dir && ::syncfs(dir.Get()) == 0;
}

} // namespace varnel
