#pragma once

#include <QSettings>

#include <string>
#include <vector>

namespace varnel {

// The most recently opened or saved files, newest first, kept in the settings store's
// "Recent File List" section as "File1" to "FileN".
class RecentFileList {
public:
    explicit RecentFileList(int size) : m_size(size) {}

    void Load(QSettings& store);
    // Writes the list back, removing entries beyond its length.
    void Save(QSettings& store) const;

    // Puts a path first, dropping an older entry of the same path and the oldest beyond the size.
    void Add(const std::string& path);
    void Remove(std::size_t index);

    const std::vector<std::string>& Entries() const { return m_entries; }
    int Size() const { return m_size; }

private:
    int m_size;
    std::vector<std::string> m_entries;
};

} // namespace varnel
