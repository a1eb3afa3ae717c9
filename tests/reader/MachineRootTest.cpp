// The machine root: keys without regard to case, bounded value reads, deletion of key trees,
// and names that would lead out of the root.
#include "MachineFixture.h"

#include <cstdlib>
#include <functional>
#include <utility>

namespace varnel::test {
namespace {

using MachineRootTest = MachineFixture;

// The second write spells the same key and value differently, so it must replace the first value,
// not add another.
TEST_F(MachineRootTest, KeyAndValueNamesIgnoreLetterCase)
{
    SetValue("Enum\\Usb\\VID_1209&PID_0005", "InfPath", "USBMSCP.INF");
    SetValue("ENUM/usb/vid_1209&pid_0005", "INFPATH", "VEXA.INF"); // "/" separates too

    EXPECT_EQ(Value("enum\\USB\\Vid_1209&Pid_0005", "infpath"), "VEXA.INF");
    // One key, spelled as first written.
    EXPECT_TRUE(fs::is_directory(fs::path(machineDir) / "registry/HKEY_LOCAL_MACHINE/Enum/Usb/VID_1209&PID_0005"));
    // A folder differing only in case would raise this count above three.
    EXPECT_EQ(Snapshot(fs::path(machineDir) / "registry/HKEY_LOCAL_MACHINE/Enum").size(), 3u); // Usb, VID_..., .values
}

// The limit itself is already too long: a value one byte shorter is read, one of exactly
// kMaxValueBytes is not.
TEST_F(MachineRootTest, ValuesKeepEveryCharacterAndReadsStopAt260Bytes)
{
    // Values are stored as name=value lines, so an equals sign or line break kept as it stands
    // would split the entry in the wrong place. The name "odd=name" tests the same on the left
    // side.
    const std::string awkward = "a=b\\c\nd\re";
    SetValue("Key", "odd=name", awkward);
    SetValue("Key", "fits", std::string(MachineRoot::kMaxValueBytes - 1, 'x'));
    SetValue("Key", "long", std::string(MachineRoot::kMaxValueBytes, 'x'));

    auto key = root->OpenKey("key");
    ASSERT_TRUE(key);
    std::string value = "untouched";
    EXPECT_TRUE(root->QueryString(*key, "ODD=NAME", value));
    EXPECT_EQ(value, awkward);
    EXPECT_TRUE(root->QueryString(*key, "fits", value));
    EXPECT_EQ(value.size(), MachineRoot::kMaxValueBytes - 1);
    // Set again so that the two failing reads can be seen to leave the caller's string alone.
    value = "untouched";
    EXPECT_FALSE(root->QueryString(*key, "long", value));
    EXPECT_FALSE(root->QueryString(*key, "missing", value));
    EXPECT_EQ(value, "untouched");
}

TEST_F(MachineRootTest, DeleteKeyTreeTakesSubkeysFirstAndKeepsSiblings)
{
    // DISK has subkeys two levels deep, so removing it needs the inner ones gone first; OTHER sits
    // beside it and must survive.
    SetValue("Enum\\SCSI\\DISK\\0000\\Device Parameters", "x", "1");
    SetValue("Enum\\SCSI\\DISK\\0001", "x", "2");
    SetValue("Enum\\SCSI\\OTHER", "x", "3");

    EXPECT_TRUE(root->DeleteKeyTree("enum\\scsi\\disk"));
    EXPECT_FALSE(HasKey("Enum\\SCSI\\DISK"));
    EXPECT_EQ(Value("Enum\\SCSI\\OTHER", "x"), "3");
    EXPECT_FALSE(root->DeleteKeyTree("Enum\\SCSI\\DISK")); // gone: nothing to open
}

TEST_F(MachineRootTest, EnumKeyListsSubkeysInCaseBlindOrder)
{
    // Created out of order: listing by creation would give "bAc".
    for (const char* name : {"b", "A", "c"})
        ASSERT_TRUE(root->CreateKey(std::string("Class\\") + name));
    SetValue("Class", "value", "not a subkey");
    auto key = root->OpenKey("Class");
    ASSERT_TRUE(key);
    std::string names, name;
    // EnumKey returns false past the last subkey, which ends the loop.
    for (std::size_t i = 0; root->EnumKey(*key, i, name); ++i)
        names += name;
    EXPECT_EQ(names, "Abc");
}

TEST_F(MachineRootTest, CopyOverwritesAndMakesFoldersDeleteTakesOnlyFiles)
{
    const std::string target = root->SystemDirectory() + "/iosubsys/UsbMscp.Pdr";
    WriteFile(target, "old");
    EXPECT_TRUE(root->CopyFile(appDir + "/UsbMscp.Pdr", target));
    EXPECT_EQ(ReadFile(target), "program copy of UsbMscp.Pdr");

    // Nothing has made this folder yet, so the copy has to create it.
    const std::string fresh = root->WindowsDirectory() + "/inf/other/Vexa.Inf";
    EXPECT_TRUE(root->CopyFile(appDir + "/Vexa.Inf", fresh));
    EXPECT_TRUE(root->FileExists(fresh));
    EXPECT_FALSE(root->FileExists(root->WindowsDirectory() + "/inf/other/VEXA.INF")); // file names keep case

    EXPECT_FALSE(root->CopyFile(appDir + "/Missing.Sys", root->SystemDirectory() + "/Missing.Sys"));
    EXPECT_FALSE(root->DeleteFile(root->SystemDirectory() + "/iosubsys")); // a folder
    EXPECT_TRUE(root->DeleteFile(target));
    EXPECT_FALSE(root->DeleteFile(target));
}

// Names that lead out of the root are refused, and what lies outside stays as it was.
TEST_F(MachineRootTest, NamesThatLeaveTheRootAreRefused)
{
    // The outside folder is a sibling of the machine folder, so three steps up from the system
    // directory, through windows and machine, reach it.
    const fs::path outside = m_base / "outside";
    WriteFile(outside / "victim.txt", "keep me");
    WriteFile(outside / "registry-like/.values", "x=1\n");
    fs::create_directories(root->SystemDirectory());
    fs::create_symlink(outside, fs::path(root->SystemDirectory()) / "escape");
    SetValue("Enum", "x", "1");
    fs::create_symlink(outside / "registry-like", fs::path(machineDir) / "registry/HKEY_LOCAL_MACHINE/Enum/Link");
    const auto before = Snapshot(outside);

    const std::string sys = root->SystemDirectory();
    // In turn: parent steps, an absolute path elsewhere, a path through a link, a relative path,
    // and the root folder itself.
    for (const std::string& path : {sys + "/../../../outside/victim.txt", (outside / "victim.txt").string(),
                                    sys + "/escape/victim.txt", std::string("windows/system/x.sys"), machineDir}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(root->CopyFile(appDir + "/Vexa.Sys", path));
        EXPECT_FALSE(root->DeleteFile(path));
        EXPECT_FALSE(root->FileExists(path));
    }
    // Besides parent steps, dots, empty parts and a link, this covers the store's own file name,
    // which would otherwise clash with a key's values; it is refused in other letter case too.
    for (const char* name : {"..\\..\\..\\outside", "Enum\\..\\..", "Enum\\.", "", "\\Enum", "Enum\\", "Enum\\Link",
                             "Enum\\.VALUES", "Enum\\.values.new"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(root->OpenKey(name));
        EXPECT_FALSE(root->CreateKey(name));
        EXPECT_FALSE(root->DeleteKeyTree(name));
    }
    // A key whose subkey cannot go is left in place, and the deletion ends.
    EXPECT_FALSE(root->DeleteKeyTree("Enum"));
    EXPECT_TRUE(HasKey("Enum"));
    EXPECT_EQ(Snapshot(outside), before);
}

// Another user swaps a folder for a link to elsewhere after the folders were checked and
// before the change is made: the change still lands inside the root, or nowhere.
TEST_F(MachineRootTest, AFolderSwappedForALinkMidwayCannotRedirectAChange)
{
    // The outside folder repeats the names used inside. If Enum became a link to it, Enum\Usb
    // would resolve to outside/Usb with its own .values, so a redirected write or delete would hit
    // a real file and show in the snapshot.
    const fs::path outside = m_base / "outside";
    WriteFile(outside / "victim.txt", "keep me");
    WriteFile(outside / "Usb/.values", "x=1\n");
    const fs::path sys = root->SystemDirectory();
    WriteFile(sys / "victim.txt", "inside");
    const fs::path hive = fs::path(machineDir) / "registry/HKEY_LOCAL_MACHINE";
    SetValue("Enum\\Usb", "x", "0");
    const auto before = Snapshot(outside);

    // The hook swaps only on its first call; a later call would try to move the link itself onto
    // the folder already set aside.
    auto swapOnce = [this](const fs::path& folder, const fs::path& target) {
        root->SetBeforeChangeHook([folder, target, swapped = false]() mutable {
            if (std::exchange(swapped, true))
                return;
            fs::rename(folder, fs::path(folder) += ".moved");
            fs::create_symlink(target, folder);
        });
    };
    // The results of the copy and the deletions are ignored, since failing is as acceptable as
    // landing inside. SetValue asserts, so that case must also succeed.
    const struct {
        const char* what;
        fs::path folder;
        std::function<void()> change;
    } cases[] = {
        {"copy", sys, [&] { root->CopyFile(appDir + "/Vexa.Sys", (sys / "Vexa.Sys").string()); }},
        {"delete", sys, [&] { root->DeleteFile((sys / "victim.txt").string()); }},
        {"set value", hive / "Enum", [&] { SetValue("Enum\\Usb", "x", "2"); }},
        {"delete key", hive / "Enum", [&] { root->DeleteKeyTree("Enum\\Usb"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        swapOnce(c.folder, outside);
        c.change();
        EXPECT_EQ(Snapshot(outside), before);
        // Undo the swap for the next case.
        fs::remove(c.folder);
        // The link has to be gone before the real folder takes its name back. Each folder serves
        // two cases, so the next one depends on this.
        fs::rename(fs::path(c.folder) += ".moved", c.folder);
    }
    root->SetBeforeChangeHook({});
}

TEST_F(MachineRootTest, ValuesFileAbove64KBIsRefusedAsDamaged)
{
    SetValue("Enum", "x", "1");
    // The first line takes 4 bytes, so the file ends up 4 bytes over the limit.
    WriteFile(fs::path(machineDir) / "registry/HKEY_LOCAL_MACHINE/Enum/.values",
              "x=1\n" + std::string(MachineRoot::kMaxValuesFileBytes, 'y'));
    // The x=1 line is intact at the front, yet nothing is read: the file is refused as a whole.
    // The key itself still opens.
    EXPECT_EQ(Value("Enum", "x"), "");
    auto key = root->OpenKey("Enum");
    ASSERT_TRUE(key);
    EXPECT_FALSE(root->SetString(*key, "x", "2")) << "a damaged file is not replaced as if empty";
}

// Were an empty root simply put in front of names, "/Vexa.Sys" would mean the real top of the file
// system.
TEST_F(MachineRootTest, EmptyRootRefusesEverything)
{
    const MachineRoot none("");
    EXPECT_EQ(none.SystemDirectory(), "");
    EXPECT_FALSE(none.CreateKey("Enum"));
    EXPECT_FALSE(none.CopyFile(appDir + "/Vexa.Sys", "/Vexa.Sys"));
    EXPECT_FALSE(none.FlushKey());
}

TEST(MachineRootDefaultTest, FollowsXdgDataHome)
{
    const char* saved = std::getenv("XDG_DATA_HOME");
    // The text is copied because setenv may invalidate the pointer from getenv; after that the
    // pointer only tells whether the variable was set.
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(MachineRoot::DefaultDir(), "/data/home/varnel/machine");
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    // A relative path is ignored in favour of the home folder, which can be checked only when HOME
    // is set and not empty.
    const char* home = std::getenv("HOME");
    if (home && *home) {
        EXPECT_EQ(MachineRoot::DefaultDir(), std::string(home) + "/.local/share/varnel/machine");
    }
    // The environment belongs to the whole test process, so it is put back, and a variable that
    // was unset becomes unset again, not empty.
    if (saved)
        ::setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

} // namespace
} // namespace varnel::test
