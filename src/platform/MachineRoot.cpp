// The machine root's folders and files; the registry half is in MachineRootKeys.cpp.
#include "platform/MachineRoot.h"

#include "platform/MachineRootPaths.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace varnel {

namespace fs = std::filesystem;
using machine_root::Look;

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

// The file a full path names, when it lies below the root and reaches it through plain folders.
std::optional<fs::path> MachineRoot::FileInside(const std::string& path) const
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
    if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".")
        return std::nullopt;
    fs::path walk = m_root;
    for (const auto& part : relative) {
        walk /= part;
        if (Look(walk).type() == fs::file_type::symlink)
            return std::nullopt;
    }
    return walk;
}

bool MachineRoot::CopyFile(const std::string& source, const std::string& target) const
{
    const auto to = FileInside(target);
    std::error_code ec;
    if (!to || !fs::is_regular_file(source, ec) || Look(*to).type() == fs::file_type::directory)
        return false;
    fs::create_directories(to->parent_path(), ec);
    if (ec)
        return false;
    // Copied beside the target and renamed over it, so the target is old or new, never half.
    fs::path temp = *to;
    temp += ".varnel-copy";
    fs::remove(temp, ec);
    if (!fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec) || ec) {
        fs::remove(temp, ec);
        return false;
    }
    fs::rename(temp, *to, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return false;
    }
    return true;
}

bool MachineRoot::DeleteFile(const std::string& path) const
{
    const auto file = FileInside(path);
    if (!file || Look(*file).type() != fs::file_type::regular)
        return false;
    std::error_code ec;
    return fs::remove(*file, ec) && !ec;
}

bool MachineRoot::FileExists(const std::string& path) const
{
    const auto file = FileInside(path);
    return file && Look(*file).type() == fs::file_type::regular;
}

bool MachineRoot::FlushKey() const
{
    if (m_root.empty())
        return false;
    const fs::path hive = machine_root::HivePath(m_root);
    if (Look(hive).type() != fs::file_type::directory)
        return true; // nothing written yet, nothing to flush
    const int fd = ::open(hive.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = ::syncfs(fd) == 0;
    ::close(fd);
    return flushed;
}

} // namespace varnel
