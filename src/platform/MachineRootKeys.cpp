// The machine root's HKEY_LOCAL_MACHINE tree: keys are directories, values a small file each.
#include "platform/MachineRoot.h"

#include "platform/MachineRootPaths.h"
#include "platform/MachineRootValues.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace varnel {

namespace fs = std::filesystem;
using machine_root::Look;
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
std::vector<std::string> SubkeyNames(const fs::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_type type = Look(it->path()).type();
        if (type == fs::file_type::directory || type == fs::file_type::symlink)
            names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end(), CaseBlindLess);
    return names;
}

// The entry of 'dir' that the key part names: its own spelling first, else any spelling.
std::optional<std::string> FindPart(const fs::path& dir, const std::string& part)
{
    if (Look(dir / part).type() != fs::file_type::not_found)
        return part;
    for (const std::string& name : SubkeyNames(dir))
        if (SameName(name, part))
            return name;
    return std::nullopt;
}

// A plain directory at 'dir', made when asked; links and files are refused.
bool EnterFolder(const fs::path& dir, bool create)
{
    const fs::file_type type = Look(dir).type();
    if (type == fs::file_type::directory)
        return true;
    if (type != fs::file_type::not_found || !create)
        return false;
    std::error_code ec;
    return fs::create_directory(dir, ec) && !ec;
}

bool ReadValues(const fs::path& keyDir, machine_root::ValueList& values)
{
    const fs::path file = keyDir / machine_root::kValuesFile;
    const fs::file_type type = Look(file).type();
    values.clear();
    if (type == fs::file_type::not_found)
        return true;
    if (type != fs::file_type::regular)
        return false;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    values = machine_root::ParseValues(text.str());
    return true;
}

bool WriteValues(const fs::path& keyDir, const machine_root::ValueList& values)
{
    const fs::path file = keyDir / machine_root::kValuesFile;
    fs::path temp = file;
    temp += ".new";
    std::error_code ec;
    fs::remove(temp, ec);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << machine_root::FormatValues(values);
        if (!out.flush())
            return false;
    }
    fs::rename(temp, file, ec);
    return !ec;
}

} // namespace

std::optional<fs::path> MachineRoot::ResolveKey(std::string_view name, bool create) const
{
    const auto parts = KeyParts(name);
    if (m_root.empty() || !parts)
        return std::nullopt;
    std::error_code ec;
    if (create && Look(m_root).type() == fs::file_type::not_found)
        fs::create_directories(m_root, ec); // a new machine root
    fs::path dir = m_root;
    for (const char* fixed : {"registry", "HKEY_LOCAL_MACHINE"}) {
        dir /= fixed;
        if (!EnterFolder(dir, create))
            return std::nullopt;
    }
    for (const std::string& part : *parts) {
        const auto found = FindPart(dir, part);
        if (!found && !create)
            return std::nullopt;
        dir /= found ? *found : part;
        if (!EnterFolder(dir, create))
            return std::nullopt;
    }
    return dir;
}

std::optional<MachineRoot::Key> MachineRoot::KeyAt(std::string_view name, bool create) const
{
    auto dir = ResolveKey(name, create);
    if (!dir)
        return std::nullopt;
    Key key;
    key.m_dir = std::move(*dir);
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
    key.m_dir.clear();
}

bool MachineRoot::QueryString(const Key& key, std::string_view valueName, std::string& value) const
{
    machine_root::ValueList values;
    if (!key.IsOpen() || !ReadValues(key.m_dir, values))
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
    if (!key.IsOpen() || Look(key.m_dir).type() != fs::file_type::directory || !ReadValues(key.m_dir, values))
        return false;
    const auto same = [&](const auto& entry) { return SameName(entry.first, valueName); };
    if (auto it = std::find_if(values.begin(), values.end(), same); it != values.end())
        it->second = value;
    else
        values.emplace_back(valueName, value);
    return WriteValues(key.m_dir, values);
}

bool MachineRoot::EnumKey(const Key& key, std::size_t index, std::string& name) const
{
    if (!key.IsOpen())
        return false;
    const std::vector<std::string> names = SubkeyNames(key.m_dir);
    if (index >= names.size())
        return false;
    name = names[index];
    return true;
}

bool MachineRoot::DeleteKeyTree(std::string_view name) const
{
    const auto dir = ResolveKey(name, false);
    return dir && DeleteTree(*dir);
}

bool MachineRoot::DeleteTree(const fs::path& dir) const
{
    Key key;
    key.m_dir = dir;
    std::string first;
    while (EnumKey(key, 0, first)) {
        const fs::path child = dir / first;
        // A link is never followed; a subkey that stays would come first again and again.
        if (Look(child).type() != fs::file_type::directory || !DeleteTree(child))
            return false;
    }
    std::error_code ec;
    fs::remove(dir / machine_root::kValuesFile, ec);
    return fs::remove(dir, ec) && !ec; // fails while stray files are left in the folder
}

} // namespace varnel
