/*
 * Keeps a bounded list of paths, newest first, and copies it to and from numbered keys in the
 * settings store.
 */
#include "app/RecentFileList.h"

#include <algorithm>

namespace varnel {
namespace {
const QString kSection = QStringLiteral("Recent File List");

QString EntryKey(int n)
{
    return QStringLiteral("File%1").arg(n);
}
} // namespace

void RecentFileList::Load(QSettings& store)
{
    m_entries.clear();
    store.beginGroup(kSection);
    for (int n = 1; n <= m_size; ++n) {
        const QString entry = store.value(EntryKey(n)).toString();
        // Gaps close up: with File1 and File3 stored but no File2, the two become entries 0 and 1,
        // and the next Save writes them as File1 and File2.
        if (!entry.isEmpty())
            m_entries.push_back(entry.toStdString());
    }
    store.endGroup();
}

void RecentFileList::Save(QSettings& store) const
{
    store.beginGroup(kSection);
    for (int n = 1; n <= m_size; ++n) {
        const auto index = static_cast<std::size_t>(n - 1);
        // Keys count from 1, the vector from 0. With a size of 4 and two entries, File3 and File4
        // are removed, or the next Load would bring old paths back.
        if (index < m_entries.size())
            store.setValue(EntryKey(n), QString::fromStdString(m_entries[index]));
        else
            store.remove(EntryKey(n));
    }
    store.endGroup();
    store.sync();
}

void RecentFileList::Add(const std::string& path)
{
    if (path.empty())
        return;
    // Erasing before inserting moves a known path to the front: adding b to a, b, c gives b, a, c.
    // Paths are compared as plain text.
    m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), path), m_entries.end());
    m_entries.insert(m_entries.begin(), path);
    if (m_entries.size() > static_cast<std::size_t>(m_size))
        m_entries.resize(static_cast<std::size_t>(m_size));
}

void RecentFileList::Remove(std::size_t index)
{
    if (index < m_entries.size())
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
}

} // namespace varnel
