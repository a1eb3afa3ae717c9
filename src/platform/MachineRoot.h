#pragma once

#include "platform/UniqueFd.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace varnel {

// Our stand-in for the system's driver store, all in one folder:
//   DIR/windows                              the Windows directory
//   DIR/windows/system                       the system directory
//   DIR/windows/inf/other/                   the INF folder
//   DIR/registry/HKEY_LOCAL_MACHINE/...      one directory per key, its string values in ".values"
// Key names take "\" (or "/") between their parts and compare without regard to letter case;
// file names keep their letters exactly. Nothing outside DIR is ever written or removed: a name
// with "." or ".." parts, a path outside DIR, or a symbolic link anywhere below DIR is refused.
// Every change is made through directory handles opened one folder at a time without following
// links (openat, mkdirat, renameat, unlinkat), so a folder swapped for a link during the work
// cannot redirect it. Every operation reports whether it worked; a root made from an empty
// folder name refuses all.
class MachineRoot {
public:
    // A string value read back must fit this many bytes with its terminating zero.
    static constexpr std::size_t kMaxValueBytes = 260;
    // A key's values file above this size is damaged: it is refused, not read.
    static constexpr std::size_t kMaxValuesFileBytes = 64 * 1024;

    // An open registry key.
    class Key {
    public:
        bool IsOpen() const { return m_dir && *m_dir; }

    private:
        friend class MachineRoot;
        std::shared_ptr<UniqueFd> m_dir; // the key's folder
    };

    explicit MachineRoot(const std::string& dir);

    // $XDG_DATA_HOME (or ~/.local/share) + "/varnel/machine"; empty when neither can be known.
    static std::string DefaultDir();

    const std::string& Dir() const { return m_dirText; }
    std::string SystemDirectory() const; // "/" separators, no trailing "/"
    std::string WindowsDirectory() const;

    // Files, by full path below the root. A copy overwrites and makes missing folders; the
    // source may lie anywhere (the program folder).
    bool CopyFile(const std::string& source, const std::string& target) const;
    bool DeleteFile(const std::string& path) const;
    bool FileExists(const std::string& path) const;

    // Makes the registry's changes so far durable.
    bool FlushKey() const;

    std::optional<Key> OpenKey(std::string_view name) const;
    // Opens the key, making it and any missing parents.
    std::optional<Key> CreateKey(std::string_view name) const;
    void CloseKey(Key& key) const;
    // False for a missing value and for one longer than kMaxValueBytes - 1 (value unchanged).
    bool QueryString(const Key& key, std::string_view valueName, std::string& value) const;
    bool SetString(const Key& key, std::string_view valueName, std::string_view value) const;
    // The subkey at that position, names in case-blind order; false past the last.
    bool EnumKey(const Key& key, std::size_t index, std::string& name) const;
    // Deletes the key after its subkeys, always taking the first one that is left. A subkey
    // that cannot be deleted ends the work (false) instead of being tried again forever.
    bool DeleteKeyTree(std::string_view name) const;

    // Test hook: runs after the folders of a change are open and checked, just before the
    // change itself (the moment another user's swap would matter).
    void SetBeforeChangeHook(std::function<void()> hook) { m_beforeChange = std::move(hook); }

private:
    // A folder handle and a name in it.
    struct Place {
        UniqueFd dir;
        std::string name;
    };
    UniqueFd OpenRoot(bool create) const;
    std::optional<Place> FileInside(const std::string& path, bool create) const;
    // The key's parent folder and the key's own entry in it (as spelled on disk, when found).
    std::optional<Place> ResolveKey(std::string_view name, bool create) const;
    std::optional<Key> KeyAt(std::string_view name, bool create) const;
    bool DeleteTree(int parent, const std::string& name) const;
    void BeforeChange() const
    {
        if (m_beforeChange)
            m_beforeChange();
    }

    std::string m_dirText;
    std::filesystem::path m_root; // empty: refuses everything
    std::function<void()> m_beforeChange;
};

} // namespace varnel
