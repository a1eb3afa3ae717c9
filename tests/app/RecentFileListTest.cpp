/*
 * Checks the order, the capacity and the stored form of a recent file list, which goes through an
 * INI file that is opened anew for each stage.
 */
#include "app/RecentFileList.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace varnel {
namespace {

TEST(RecentFileListTest, NewestFirstWithoutRepeatsAndRoundTripThroughTheStore)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    {
        QSettings store(file, QSettings::IniFormat);
        RecentFileList list(4);
        // The second /b moves to the front and adds no entry, giving b c a. Then /d takes the
        // fourth place and /e pushes out /a, leaving e d b c.
        for (const char* path : {"/a", "/b", "/c", "/b", "/d", "/e"})
            list.Add(path);
        // An empty path must not take a place.
        list.Add("");
        EXPECT_EQ(list.Entries(), (std::vector<std::string>{"/e", "/d", "/b", "/c"}));
        list.Save(store);
    }
    {
        QSettings store(file, QSettings::IniFormat);
        EXPECT_EQ(store.value(QStringLiteral("Recent File List/File1")).toString(), QStringLiteral("/e"));
        RecentFileList list(4);
        list.Load(store);
        EXPECT_EQ(list.Entries(), (std::vector<std::string>{"/e", "/d", "/b", "/c"}));
        // A shorter list leaves no stale entries behind.
        list.Remove(0);
        // Index 7 is past the three remaining entries and must change nothing.
        list.Remove(7);
        list.Save(store);
    }
    QSettings store(file, QSettings::IniFormat);
    RecentFileList list(4);
    list.Load(store);
    EXPECT_EQ(list.Entries(), (std::vector<std::string>{"/d", "/b", "/c"}));
    EXPECT_FALSE(store.contains(QStringLiteral("Recent File List/File4")));
}

} // namespace
} // namespace varnel
