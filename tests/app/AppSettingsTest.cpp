/*
 * Checks how InitSettings derives the program's folder and file paths from the program path and a
 * stored override, and how WarnUser reports to the trace and the user interface. Each test gets a
 * new fixture, with a settings file in its own temporary folder and an AppContext bound to a
 * recording interface, so the tests share no settings and messages can be read back.
 */
#include "app/AppSettings.h"
#include "panel/AppContext.h"

#include "RecordingUserInterface.h"
#include "TraceRecorder.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace varnel {
namespace {

class AppSettingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // QSettings cannot be copied; returning it by value works because the object is built directly
    // in the caller's variable. Each call opens the same file, so a later store sees what an
    // earlier one wrote.
    QSettings Store() { return QSettings(dir.filePath("settings.ini"), QSettings::IniFormat); }
    test::RecordingUserInterface ui;
    AppContext app{ui};
};

TEST_F(AppSettingsTest, DefaultsComeFromTheProgramFolder)
{
    // Set away from the 3 and 0 expected below, so those checks prove that InitSettings writes
    // both fields.
    app.m_nMaxPendingOps = 40;
    app.m_bQuiet = 1;
    auto store = Store();
    InitSettings(app, "/opt/varnel/lib/varnel", store);
    EXPECT_EQ(app.m_strAppDir, "/opt/varnel/lib");
    EXPECT_EQ(app.m_strMonFileName, "/opt/varnel/lib/Target/Monitor/target-dbg.hex");
    EXPECT_EQ(app.m_strCableFwFileName, "/opt/varnel/lib/Target/Monitor/fw.bix");
    EXPECT_EQ(app.m_strLoaderFileName, "/opt/varnel/lib/ExtLoad.bix");
    EXPECT_EQ(app.m_exec.m_bVerbose, 1);
    EXPECT_EQ(app.m_bPopUpBars, 0);
    EXPECT_EQ(app.m_bAutoHoldRun, 1);
    EXPECT_EQ(app.m_bSeparateThread, 1);
    EXPECT_EQ(app.m_nMaxPendingOps, 3);
    EXPECT_EQ(app.m_bQuiet, 0);
}

TEST_F(AppSettingsTest, AnInstalledProgramTakesItsFilesFromItsShareFolder)
{
    // prefix/bin/varnel-cli with prefix/share/varnel beside bin, wherever the prefix is.
    const std::string prefix = dir.filePath("stage/usr").toStdString();
    // Just the folders are made; bin/varnel-cli itself does not exist, so its path alone has to be
    // enough.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(prefix + "/bin")));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(prefix + "/share/varnel")));
    auto store = Store();
    InitSettings(app, prefix + "/bin/varnel-cli", store);
    EXPECT_EQ(app.m_strAppDir, prefix + "/share/varnel");
    EXPECT_EQ(app.m_strLoaderFileName, prefix + "/share/varnel/ExtLoad.bix");
    EXPECT_EQ(app.m_strCableFwFileName, prefix + "/share/varnel/Target/Monitor/fw.bix");
}

TEST_F(AppSettingsTest, ProgramPathWithoutSeparatorGivesAnEmptyFolder)
{
    auto store = Store();
    InitSettings(app, "varnel", store);
    EXPECT_EQ(app.m_strAppDir, "");
    // With an empty folder the joining slash remains, so these paths start at the root.
    EXPECT_EQ(app.m_strMonFileName, "/Target/Monitor/target-dbg.hex");
    EXPECT_EQ(app.m_strCableFwFileName, "/Target/Monitor/fw.bix");
    EXPECT_EQ(app.m_strLoaderFileName, "/ExtLoad.bix");
}

TEST_F(AppSettingsTest, StoredMonitorPathWinsUntilItIsRemoved)
{
    {
        // The end of the block destroys this store, which writes the path out before the next one
        // is opened.
        auto store = Store();
        StoreMonFileName(store, "/home/me/mon.hex");
    }
    {
        auto store = Store();
        InitSettings(app, "/usr/lib/varnel/varnel", store);
        EXPECT_EQ(app.m_strMonFileName, "/home/me/mon.hex");
        store.remove("Settings/m_strMonFileName");
    }
    auto store = Store();
    InitSettings(app, "/usr/lib/varnel/varnel", store);
    EXPECT_EQ(app.m_strMonFileName, "/usr/lib/varnel/Target/Monitor/target-dbg.hex");
}

TEST_F(AppSettingsTest, WarnUserTracesAlwaysAndShowsABoxOnlyOutsideQuietMode)
{
    test::TraceRecorder trace;
    app.WarnUser("Error opening Input file.\n");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Error opening Input file.\n");
    EXPECT_EQ(ui.messages[0].caption, "Varnel");
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Warning);

    // The count staying at 1 shows that quiet mode adds no box, while the trace must hold both
    // texts.
    app.m_bQuiet = 1;
    app.WarnUser("Max Operations Pending Limit reached (Op not started).\n");
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(trace.Contains("Max Operations Pending Limit reached"));
    EXPECT_TRUE(trace.Contains("Error opening Input file."));
}

TEST_F(AppSettingsTest, WarnUserCutsOverlongTexts)
{
    // Must be longer than kWarnTextLimit, or the size check would show no cutting.
    const std::string longText(5000, 'x');
    app.WarnUser("%s", longText.c_str());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text.size(), kWarnTextLimit);
}

} // namespace
} // namespace varnel
