// The machine root's HKEY_LOCAL_MACHINE tree: keys are directories, values a small file each.
#include "platform/MachineRoot.h"

#include "platform/DirHandles.h"
#include "platform/MachineRootPaths.h"
#include "platform/MachineRootValues.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace varnel {

namespace fs = std::filesystem;
using machine_root::SameName;

namespace {

// The parts of a key name, or nothing when a part could step out of its parent or take the
// values file's place.
std::optional<std::vector<std::string>> KeyParts(std::string_view name)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("\\/", start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view part = name.substr(start, end - start);
        // ".values" and the ".values.new" written beside it belong to the key, not to a subkey.
        const bool valuesName = SameName(part.substr(0, machine_root::kValuesFile.size()), machine_root::kValuesFile);
        if (part.empty() || part == "." || part == ".." || valuesName || part.find('\0') != std::string_view::npos)
            return std::nullopt;
        parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

bool CaseBlindLess(const std::string& a, const std::string& b)
{
    const auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return fold(x) < fold(y); }) ||
           (SameName(a, b) && a < b);
}

// The entries of a key's folder that stand for subkeys (directories, and links, which are
// listed so that they show up but are never followed), in case-blind order.
std::vector<std::string> SubkeyNames(int dir)
{
    std::vector<std::string> names;
    for (std::string& name : NamesIn(dir)) {
        const mode_t kind = KindAt(dir, name);
        if (kind == S_IFDIR || kind == S_IFLNK)
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), CaseBlindLess);
    return names;
}

// The entry of 'dir' that the key part names: its own spelling first, else any spelling.
std::optional<std::string> FindPart(int dir, const std::string& part)
{
    if (KindAt(dir, part) != 0)
        return part;
    for (const std::string& name : SubkeyNames(dir))
        if (SameName(name, part))
            return name;
    return std::nullopt;
}

const std::string kValuesName(machine_root::kValuesFile);

// A values file above the limit, or one that is no regular file, is damaged and refused.
bool ReadValues(int keyDir, machine_root::ValueList& values)
{
    values.clear();
    if (KindAt(keyDir, kValuesName) == 0)
        return true;
    std::string text;
    if (!ReadSmallFileAt(keyDir, kValuesName, MachineRoot::kMaxValuesFileBytes, text))
        return false;
    values = machine_root::ParseValues(text);
    return true;
}

bool WriteValues(int keyDir, const machine_root::ValueList& values)
{
    std::string tempName;
    const UniqueFd temp = CreateTempAt(keyDir, kValuesName, tempName);
    if (!temp)
        return false;
    if (!WriteAll(temp.Get(), machine_root::FormatValues(values)) || ::fsync(temp.Get()) != 0 ||
        ::renameat(keyDir, tempName.c_str(), keyDir, kValuesName.c_str()) != 0) {
        ::unlinkat(keyDir, tempName.c_str(), 0);
        return false;
    }
    return true;
}

} // namespace

std::optional<MachineRoot::Place> MachineRoot::ResolveKey(std::string_view name, bool create) const
{
    const auto parts = KeyParts(name);
    if (m_root.empty() || !parts)
        return std::nullopt;
    UniqueFd dir = OpenRoot(create);
    for (const char* fixed : {"registry", "HKEY_LOCAL_MACHINE"}) {
        if (!dir)
            return std::nullopt;
        dir = OpenDirAt(dir.Get(), fixed, create);
    }
    for (std::size_t i = 0; dir && i < parts->size(); ++i) {
        const auto found = FindPart(dir.Get(), (*parts)[i]);
        if (!found && !create)
            return std::nullopt;
        const std::string entry = found ? *found : (*parts)[i];
        if (i + 1 == parts->size()) {
            // The key itself: a plain folder (made when asked), never a link.
            if (!found && ::mkdirat(dir.Get(), entry.c_str(), 0755) != 0 && errno != EEXIST)
                return std::nullopt;
            if (KindAt(dir.Get(), entry) != S_IFDIR)
                return std::nullopt;
            return Place{std::move(dir), entry};
        }
        dir = OpenDirAt(dir.Get(), entry, create);
    }
    return std::nullopt;
}

std::optional<MachineRoot::Key> MachineRoot::KeyAt(std::string_view name, bool create) const
{
    const auto place = ResolveKey(name, create);
    if (!place)
        return std::nullopt;
    Key key;
    key.m_dir = std::make_shared<UniqueFd>(OpenDirAt(place->dir.Get(), place->name, false));
    if (!key.IsOpen())
        return std::nullopt;
    return key;
}

std::optional<MachineRoot::Key> MachineRoot::OpenKey(std::string_view name) const
{
    return KeyAt(name, false);
}

std::optional<MachineRoot::Key> MachineRoot::CreateKey(std::string_view name) const
{
    return KeyAt(name, true);
}

void MachineRoot::CloseKey(Key& key) const
{
    key.m_dir.reset();
}

bool MachineRoot::QueryString(const Key& key, std::string_view valueName, std::string& value) const
{
    machine_root::ValueList values;
    if (!key.IsOpen() || !ReadValues(key.m_dir->Get(), values))
        return false;
    for (const auto& [name, text] : values) {
        if (SameName(name, valueName)) {
            if (text.size() + 1 > kMaxValueBytes)
                return false;
            value = text;
            return true;
        }
    }
    return false;
}

bool MachineRoot::SetString(const Key& key, std::string_view valueName, std::string_view value) const
{
    machine_root::ValueList values;
    if (!key.IsOpen() || !ReadValues(key.m_dir->Get(), values))
        return false;
    const auto same = [&](const auto& entry) { return SameName(entry.first, valueName); };
    if (auto it = std::find_if(values.begin(), values.end(), same); it != values.end())
        it->second = value;
    else
        values.emplace_back(valueName, value);
    BeforeChange();
    return WriteValues(key.m_dir->Get(), values);
}

bool MachineRoot::EnumKey(const Key& key, std::size_t index, std::string& name) const
{
    if (!key.IsOpen())
        return false;
    const std::vector<std::string> names = SubkeyNames(key.m_dir->Get());
    if (index >= names.size())
        return false;
    name = names[index];
    return true;
}

bool MachineRoot::DeleteKeyTree(std::string_view name) const
{
    const auto place = ResolveKey(name, false);
    return place && DeleteTree(place->dir.Get(), place->name);
}

bool MachineRoot::DeleteTree(int parent, const std::string& name) const
{
    const UniqueFd dir = OpenDirAt(parent, name, false);
    if (!dir)
        return false;
    for (;;) {
        const std::vector<std::string> names = SubkeyNames(dir.Get());
        if (names.empty())
            break;
        // A link is never followed; a subkey that stays would come first again and again.
        if (KindAt(dir.Get(), names.front()) != S_IFDIR || !DeleteTree(dir.Get(), names.front()))
            return false;
    }
    BeforeChange();
    ::unlinkat(dir.Get(), kValuesName.c_str(), 0);
    // Removes the folder only while it is empty and still a folder: a link swapped in is not.
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

} // namespace varnel
