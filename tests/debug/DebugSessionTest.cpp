// varnel-cli debug as a developer scripts it with --batch: a breakpoint in the firmware's
// request handler is hit while a host command's vendor request is under way; the request
// then completes with the right answer.
#include "CliProcess.h"
#include "DebugBoard.h"
#include "Mcs51Reference.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

namespace varnel::test {
namespace {

struct Session {
    CliResult result;
    std::string out;
};

// Runs one debug session in a process of its own, on a fresh board and configuration, with the
// commands read from a file.
Session RunSession(const fs::path& firmware, const std::string& script)
{
    QTemporaryDir config;
    const fs::path file = fs::path(config.path().toStdString()) / "session.gdb";
    // The unnamed stream closes at the end of this statement, so the script is complete on disk
    // before the program starts.
    std::ofstream(file) << script;
    Session s;
    s.result = RunCliProcess({"--sim", "board", "debug", "Vexa-0", QString::fromStdString(firmware.string()), "--batch",
                              QString::fromStdString(file.string())},
                             config.path());
    s.out = s.result.out;
    return s;
}

class DebugSession : public ::testing::Test {
protected:
    // One build serves the whole suite; SetUp repeats the check so that a failed build fails each
    // test with the log.
    static void SetUpTestSuite() { s_ihx = BuildTestFirmware("usbecho", s_log); }
    void SetUp() override { ASSERT_FALSE(s_ihx.empty()) << s_log; }
    static fs::path s_ihx;
    static std::string s_log;
};
fs::path DebugSession::s_ihx;
std::string DebugSession::s_log;

TEST_F(DebugSession, ABreakpointInTheHandlerHoldsTheHostCommandUntilContinue)
{
    const int line = LineOf("usbecho", "last_request = request;");
    // The first continue comes back at once because no host request is under way, which lets the
    // script go on to start one. The second then waits until that request runs into the
    // breakpoint. The breakpoint is deleted before the last continue, so the request can run to
    // its end and the host command can report its exit.
    const std::string script = "break usbecho.c:" + std::to_string(line) +
                               "\n"
                               "continue\n"
                               "host op Vexa-0 \"Vendor Request\" --set 1013=0xB6 --set 1016=18 --set \"1018=1 IN\"\n"
                               "continue\n"
                               "next\nnext\nnext\n"
                               "print requests\n"
                               "info registers\n"
                               "backtrace\n"
                               "finish\n"
                               "delete\n"
                               "continue\n";
    const Session s = RunSession(s_ihx, script);
    EXPECT_EQ(s.result.status, 0) << s.out << s.result.err;
    const std::string at = "usbecho.c:" + std::to_string(line);
    // In order: the first instruction, the breakpoint, three steps, the variable, the finish, the answer.
    const std::vector<std::string> expected{
        "stopped: paused at 0x0000",
        "breakpoint 1 at 0x",
        "running: no host request under way",
        "host 1: started",
        "stopped: breakpoint 1 at 0x",
        "in handle_setup (" + at + ")",
        "stopped: step at",
        "stopped: step at",
        "stopped: step at",
        "requests = 1",
        "PSW 0x",
        "#0 0x",
        "#1 0x",
        " in main (",
        "stopped: finish at",
        " in main (",
        "Vendor Request\n0000 12 01 00 02 ",
        "host 1: exit 0",
    };
    // Each search starts behind the previous match, so the texts must appear in this order and a
    // repeated text needs its own occurrence: three "stopped: step at" entries ask for three
    // steps, not one found three times.
    std::size_t from = 0;
    for (const std::string& text : expected) {
        const std::size_t found = s.out.find(text, from);
        // Stops at the first text missing, since the ones after it would be searched from the
        // wrong place.
        ASSERT_NE(found, std::string::npos) << "\"" << text << "\" after offset " << from << " in:\n" << s.out;
        from = found + text.size();
    }
}

TEST_F(DebugSession, ARefusedCommandFailsTheBatch)
{
    // The second command shows that a refusal does not end the script: it still prints its value,
    // 0 because no request was sent, and the failure is kept for the exit status.
    const Session s = RunSession(s_ihx, "break nowhere_at_all\nprint requests\n");
    EXPECT_EQ(s.result.status, 1) << s.out;
    EXPECT_NE(s.out.find("error: no function \"nowhere_at_all\""), std::string::npos) << s.out;
    EXPECT_NE(s.out.find("requests = 0"), std::string::npos) << s.out;
}

// The function's run count in an lcov tracefile, or -1 when it is not listed.
long FunctionRuns(const std::string& tracefile, const std::string& name)
{
    std::smatch match;
    // For "FNDA:3,main" the result is 3. The comma and the line end enclose the name, so "main"
    // does not match a longer one. The name goes into the pattern as it is and must hold no
    // characters special to a regular expression.
    const std::regex record("FNDA:([0-9]+)," + name + "\n");
    return std::regex_search(tracefile, match, record) ? std::stol(match[1]) : -1;
}

TEST(Recording, TheLoopbackTestsCoverageOpensInLcovAndTheTraceHasALinePerInstruction)
{
    // A missing tool fails the test instead of skipping it, so the check cannot drop out
    // unnoticed.
    if (!testing::ToolPresent("lcov"))
        GTEST_FAIL() << "lcov is not installed (scripts/install-deps installs it)";
    QTemporaryDir dir;
    const std::string coverage = (dir.path() + "/loop.info").toStdString();
    const std::string trace = (dir.path() + "/loop.trace").toStdString();
    const std::string listing = std::string(VARNEL_FIRMWARE_IMAGES) + "/bulkloop/bulkloop.lst";
    const CliResult run =
        RunCliProcess({"--sim", "board", "loop", "Vexa-0", "--ticks", "2", "--period", "10", "--coverage",
                       QString::fromStdString(coverage), "--symbols", QString::fromStdString(listing), "--trace-8051",
                       QString::fromStdString(trace)},
                      dir.path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    int status = -1;
    // lcov reads the file as an independent judge of its format; the counts are then taken from
    // the raw text.
    const std::string summary = RunCapture("lcov --summary '" + coverage + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << summary;
    EXPECT_NE(summary.find("lines......:"), std::string::npos) << summary;
    std::ifstream in(coverage);
    // The braces make this a string built from the stream; with parentheses the line could be read
    // as a function declaration.
    const std::string tracefile{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_GT(FunctionRuns(tracefile, "main"), 0) << "the main loop ran";
    EXPECT_GT(FunctionRuns(tracefile, "giveIn"), 0) << "packets went back to the host";
    // Zero differs from the -1 of an unlisted function, so this also shows that functions which
    // did not run are still recorded.
    EXPECT_EQ(FunctionRuns(tracefile, "stallSetup"), 0) << "no request reached the stall path";

    std::ifstream lines(trace);
    std::string first;
    // An empty trace ends the test here, as there would be no line to match.
    ASSERT_TRUE(std::getline(lines, first));
    // The whole line must match: a decimal number, a four-digit address, one to three instruction
    // bytes as 2 to 6 hex digits, the instruction text and then the registers. Only the first line
    // is checked.
    EXPECT_TRUE(std::regex_match(
        first,
        std::regex(
            R"(\d+ [0-9a-f]{4} [0-9a-f]{2,6} +\S.* A=[0-9a-f]{2} PSW=[0-9a-f]{2} SP=[0-9a-f]{2} DPTR=[0-9a-f]{4})")))
        << first;
}

} // namespace
} // namespace varnel::test
