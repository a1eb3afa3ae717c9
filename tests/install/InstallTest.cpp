// The tree that `cmake --install` stages for a package (install.stage puts it in VARNEL_STAGE_DIR):
// its layout, the staged programs at work, the desktop metadata, the man pages and the bash
// completion, each checked with the tool that reads it.
#include "CliProcess.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace varnel {
namespace {

namespace fs = std::filesystem;

// The two literals are joined at compile time, so the macro must be a string literal. "/usr" is
// the prefix a package installs to, which makes the paths below it those of an installed system.
std::string Prefix()
{
    return VARNEL_STAGE_DIR "/usr";
}

// Opened as binary so that the bytes stay as they are, since whole executables are read this way
// too. A file that cannot be opened gives an empty string and no error, so a caller that searches
// for something unwanted has to know first that the file is there.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Empty lines are dropped, so "a\n\nb\n" gives "a" and "b", and output of nothing but a line break
// gives an empty list.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

test::ProcessResult RunTool(const QString& program, const QStringList& args)
{
    return test::RunProcess(program, args, QProcessEnvironment::systemEnvironment());
}

TEST(StagedTree, HoldsWhatAPackageShips)
{
    // Paths below the prefix. The check follows links, so a file reached through one counts, while
    // a link that leads nowhere fails.
    const char* files[] = {
        "bin/varnel",
        "bin/varnel-cli",
        "share/varnel/ExtLoad.bix",
        "share/varnel/extload.bix",
        "share/varnel/tolvane.bix",
        "share/varnel/Target/Monitor/fw.bix",
        "share/varnel/Target/Monitor/target-dbg.hex",
        "share/varnel/bulkloop/bulkloop.hex",
        "share/varnel/ExtLoad.lst", // the firmware's listings, the debugger's symbols for it
        "share/varnel/bulkloop/bulkloop.lst",
        "share/varnel/Vexa.Sys",
        "share/varnel/Vexa.Inf",
        "share/varnel/Doc/html/TolmDevK/TolmDevK.html", // through the link to the documentation
        "share/doc/varnel/html/TolmDevK/TolmDevK.html",
        "share/doc/varnel/html/TolmUser/TolmUser.html",
        "share/varnel/Doc/html/TolmUser/TolmUser.html",
        "share/doc/varnel/README.md",
        "share/man/man1/varnel.1",
        "share/man/man1/varnel-cli.1",
        "share/bash-completion/completions/varnel-cli",
        "share/applications/org.example.varnel.desktop",
        "share/metainfo/org.example.varnel.metainfo.xml",
        "share/icons/hicolor/16x16/apps/varnel.png",
        "share/icons/hicolor/32x32/apps/varnel.png",
        "share/icons/hicolor/48x48/apps/varnel.png",
        "share/icons/hicolor/64x64/apps/varnel.png",
        "share/icons/hicolor/128x128/apps/varnel.png",
        "share/icons/hicolor/256x256/apps/varnel.png",
        "share/icons/hicolor/scalable/apps/varnel.svg",
        "lib/udev/rules.d/60-varnel.rules",
    };
    for (const char* file : files)
        EXPECT_TRUE(fs::is_regular_file(Prefix() + "/" + file)) << file;
    // The permission type is a scoped enum and does not convert to bool, hence the comparison with
    // none.
    for (const char* program : {"bin/varnel", "bin/varnel-cli"})
        EXPECT_NE(fs::status(Prefix() + "/" + program).permissions() & fs::perms::owner_exec, fs::perms::none)
            << program;
    // Nothing lands in the old private program folder any more.
    EXPECT_FALSE(fs::exists(Prefix() + "/lib/varnel"));
}

TEST(StagedTree, TheDissectorLiesWhereWiresharkLooksForLuaPlugins)
{
    const std::string plugin = Prefix() + "/" VARNEL_WIRESHARK_PLUGIN_DIR "/vexa.lua";
    EXPECT_TRUE(fs::is_regular_file(plugin)) << plugin;
    // tshark names its folders; the package's /usr is the stage's prefix.
    const auto folders = RunTool("tshark", {"-G", "folders"});
    ASSERT_EQ(folders.status, 0) << folders.err;
    // Starts at "/usr" and not at the stage, because tshark names the folders of the running
    // system.
    const std::string expected = "/usr/" VARNEL_WIRESHARK_PLUGIN_DIR;
    bool found = false;
    // The path is taken from the first slash on, which cuts off the label and the padding behind
    // it. It has to match as a whole, so a folder above or below the expected one does not pass.
    for (const std::string& line : Lines(folders.out))
        if (line.rfind("Global Lua Plugins:", 0) == 0)
            found = line.substr(line.find('/')) == expected;
    EXPECT_TRUE(found) << folders.out;
}

TEST(StagedTree, ProgramsCarryNoBuildPath)
{
#ifdef VARNEL_SANITIZED_BUILD
    // The check is about what is shipped. A sanitizer writes every source file's full path into
    // the code it adds (no prefix map reaches it), the generated ones in the build folder
    // included, and such programs are never packaged.
    GTEST_SKIP() << "a sanitized build is not what a package ships";
#endif
    // Debug information names the build folder, so look at the programs without it.
    const std::string build = VARNEL_BUILD_DIR;
    // The stripped copies go to a folder of their own, and the staged programs stay as they were
    // for the other tests.
    test::TempFolder scratch;
    for (const char* program : {"varnel", "varnel-cli"}) {
        const std::string stripped = scratch / program;
        const auto strip = RunTool("objcopy", {"--strip-debug", QString::fromStdString(Prefix() + "/bin/" + program),
                                               QString::fromStdString(stripped)});
        // Must stop the test on failure: without the copy ReadFile would return an empty string,
        // and the search below would find no build path in it.
        ASSERT_EQ(strip.status, 0) << strip.err;
        EXPECT_EQ(ReadFile(stripped).find(build), std::string::npos) << program << " names " << build;
    }
}

TEST(StagedTree, CliProgramsTheSampleImageFromItsShareFolder)
{
    // Holds both the simulated board's state and the program's configuration, so neither comes
    // from the user's own folders and the board has no earlier contents.
    test::TempFolder state;
    const auto run =
        test::RunCliProcess({"--sim", "board", "--sim-state", QString::fromStdString(state.Path()), "eeprom", "Vexa-0",
                             QString::fromStdString(Prefix() + "/share/varnel/tolvane.bix"), "--verify"},
                            QString::fromStdString(state / "config"));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Verify: OK"), std::string::npos) << run.out;
    // The simulation keeps the board's memory in a file named after the device, so its presence
    // shows that the state went to the folder given.
    EXPECT_TRUE(fs::is_regular_file(state / "Vexa-0.eeprom"));
}

TEST(DesktopMetadata, PassesTheValidators)
{
    const auto desktop = RunTool("desktop-file-validate",
                                 {QString::fromStdString(Prefix() + "/share/applications/org.example.varnel.desktop")});
    EXPECT_EQ(desktop.status, 0) << desktop.out << desktop.err;
    // The validator can print warnings and still exit with 0, so silence is asked for as well.
    EXPECT_EQ(desktop.out + desktop.err, "");
    const auto metainfo =
        RunTool("appstreamcli", {"validate", "--no-net", "--pedantic",
                                 QString::fromStdString(Prefix() + "/share/metainfo/org.example.varnel.metainfo.xml")});
    EXPECT_EQ(metainfo.status, 0) << metainfo.out << metainfo.err;
}

// The vendor:product ids a text names in the form of `pattern` (two captured hex groups).
std::set<std::string> Ids(const std::string& text, const std::regex& pattern)
{
    // A set ignores order and repeats, so two files that list the same ids differently still
    // compare equal. Groups "04b4" and "8613" become "04b4:8613".
    std::set<std::string> ids;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        ids.insert((*it)[1].str() + ":" + (*it)[2].str());
    return ids;
}

TEST(DesktopMetadata, ClaimsTheIdsTheUdevRuleOpens)
{
    // The raw string needs its own delimiter because the pattern contains a parenthesis followed
    // by a quote, which would end a plain one.
    const auto rule = Ids(ReadFile(Prefix() + "/lib/udev/rules.d/60-varnel.rules"),
                          std::regex(R"re(ATTR\{idVendor\}=="([0-9a-f]{4})", ATTR\{idProduct\}=="([0-9a-f]{4})")re"));
    // Ignoring case only widens the match, and the captured digits keep the case they are written
    // in. Ids with letters must therefore be in lower case here, as the rule's pattern demands
    // there, for the two sets to be equal.
    const auto metainfo =
        Ids(ReadFile(Prefix() + "/share/metainfo/org.example.varnel.metainfo.xml"),
            std::regex(R"(<modalias>usb:v([0-9A-F]{4})p([0-9A-F]{4})d\*</modalias>)", std::regex::icase));
    // Two empty sets would be equal too, so the count proves that the pattern found something. It
    // has to change whenever an id is added to the rule or taken out.
    EXPECT_EQ(rule.size(), 5u);
    EXPECT_EQ(rule, metainfo);
}

TEST(ManPages, RenderWithoutWarnings)
{
    for (const char* page : {"varnel.1", "varnel-cli.1"}) {
        // "-z" formats the page without printing it and "-ww" turns on all warnings. Those go to
        // the error output without making the run fail, hence the check that it is empty.
        const auto render =
            RunTool("groff", {"-man", "-ww", "-z", QString::fromStdString(Prefix() + "/share/man/man1/" + page)});
        EXPECT_EQ(render.status, 0) << page << render.err;
        EXPECT_EQ(render.err, "") << page;
    }
}

TEST(ManPages, CliPageNamesEveryLongOption)
{
    // The list comes from the program itself, so a new option is looked for in the page without a
    // change here.
    const auto options = test::RunCliProcess({"--completion-words", "options"}, QString());
    ASSERT_EQ(options.status, 0) << options.err;
    // The page writes a minus as "\-".
    const std::string page =
        std::regex_replace(ReadFile(Prefix() + "/share/man/man1/varnel-cli.1"), std::regex(R"(\\-)"), "-");
    std::size_t checked = 0;
    for (const std::string& option : Lines(options.out)) {
        if (option.rfind("--", 0) != 0)
            continue;
        ++checked;
        // The option must not touch a letter or a minus on either side, so "--sim-state" in the
        // page does not pass for "--sim".
        EXPECT_TRUE(std::regex_search(page, std::regex("(^|[^a-z-])" + option + "([^a-z-]|$)")))
            << option << " is missing from varnel-cli(1)";
    }
    // Guards against a list that is empty or cut short, with which the loop would pass after
    // checking little or nothing.
    EXPECT_GT(checked, 10u);
}

// What the completion script offers for the words typed so far (the last one is the word
// being completed), with the staged varnel-cli first on the PATH.
std::vector<std::string> Complete(const QStringList& typed)
{
    // Bash takes "complete" as $0 and the completion file as $1. After the shift only the typed
    // words are left, and the index points at the last of them: "varnel-cli --sim board,ca" is
    // three words, so index 2 is completed.
    const QString script =
        QStringLiteral("source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _varnel_cli; "
                       "printf '%s\\n' \"${COMPREPLY[@]}\"");
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", QString::fromStdString(Prefix() + "/bin:") + env.value("PATH"));
    // An empty configuration folder keeps the user's settings out of the offers. It lives until
    // the function returns, after bash has finished.
    test::TempFolder home;
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(home.Path()));
    QStringList args = {"-c", script, "complete",
                        QString::fromStdString(Prefix() + "/share/bash-completion/completions/varnel-cli")};
    args << "varnel-cli" << typed;
    const auto run = test::RunProcess("bash", args, env);
    EXPECT_EQ(run.status, 0) << run.err;
    // With nothing to offer, printf still writes one empty line. Lines drops it, so the result is
    // an empty list.
    auto lines = Lines(run.out);
    // Sorted so that the order of the offers does not matter. The expected lists must be in sorted
    // order as well.
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(Completion, OffersWhatFitsTheWordsTyped)
{
    struct Case {
        QStringList typed;
        std::vector<std::string> expected;
    };
    // The last word of a row is the one being completed, and an empty one asks for everything that
    // fits there. In a comma list only the part after the last comma is completed and the rest is
    // kept, so "board,ca" gives "board,cable". The number after "@" becomes the device's number,
    // hence Vexa-2. Spaces in a command name come back with backslashes, unless the word was
    // opened with a quote, where they stay plain.
    const Case cases[] = {
        {{"ee"}, {"eeprom"}},
        {{"ca"}, {"cable-test", "capture-diff"}},
        {{"--sim-s"}, {"--sim-state"}},
        {{"--sim", "board,ca"}, {"board,cable", "board,cable-norenum"}},
        {{"--backend", "u"}, {"usb"}},
        {{"--sim", "board,board@2", "eeprom", ""}, {"Vexa-0", "Vexa-2"}},
        {{"--sim", "board,board@2", "check", ""}, {"Vexa-0", "Vexa-2"}},
        {{"--sim", "board", "op", "Vexa-0", "Get\\ Con"}, {"Get\\ Config\\ Desc"}},
        {{"--sim", "board", "op", "Vexa-0", "\"Get Con"}, {"Get Config Desc"}},
        {{"--sim", "board", "--all-commands", "cmd", "Vexa-0", "Isoch"}, {"Isochronous\\ Transfer"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Complete(c.typed), c.expected) << c.typed.join(' ').toStdString();
}

} // namespace
} // namespace varnel
