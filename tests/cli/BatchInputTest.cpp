// A batch is read and run one line at a time, from a file or from standard input alike: each
// line runs as it comes, read errors and refused lines say why, and a long input is quoted
// short.
#include "CliProcess.h"
#include "RunningCli.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace {

using varnel::test::CliResult;
using varnel::test::RunningCli;

TEST(BatchInput, EachLineRunsBeforeTheNextIsWritten)
{
    QTemporaryDir config;
    RunningCli run({"--sim", "board", "batch"}, config.path());
    run.Write("list\n");
    EXPECT_TRUE(run.WaitForOut("Vexa-0\n")) << "the line ran while standard input stayed open";
    run.Write("list\n");
    // The text holds one name from each list line, so the second run must have printed too.
    EXPECT_TRUE(run.WaitForOut("Vexa-0\nVexa-0\n"));
    run.CloseInput();
    EXPECT_EQ(run.Finish(), 0) << run.err;
}

TEST(BatchInput, RefusedInputSaysWhyAndQuotesLittle)
{
    QTemporaryDir config, dir;
    // Ten megabytes go far past the 65536-byte limit on a line. The third case cuts the word to
    // 5000 characters, so that its line fits and is refused for the unknown word instead.
    const std::string longWord(10 * 1024 * 1024, 'x');
    struct Case {
        const char* what;
        QStringList args;
        QByteArray input;
        int status;
        std::string said;
    };
    // The first input states its size, 26 bytes, because a QByteArray built from the bare literal
    // would end at the NUL and lose the rest of the line.
    const Case cases[] = {
        {"a NUL inside a word",
         {"batch"},
         QByteArray("receive Vexa-0 5 out\0.txt\n", 26),
         2,
         "a batch line holds a NUL byte"},
        {"a 10 MB line on standard input",
         {"batch"},
         QByteArray::fromStdString("list " + longWord + "\n"),
         2,
         "a batch line is longer than 65536 bytes"},
        {"a long unknown word",
         {"batch"},
         QByteArray::fromStdString("op Vexa-0 " + longWord.substr(0, 5000) + "\n"),
         2,
         "bytes in all]"},
        {"a folder as the batch file", {"batch", dir.path()}, {}, 2, "cannot read the batch file"},
    };
    for (const Case& c : cases) {
        QStringList args{"--sim", "board"};
        args += c.args;
        const CliResult run = varnel::test::RunCliProcess(args, config.path(), c.input);
        // The error text is cut in the failure message too, as a case that fails the size check
        // below could otherwise print megabytes.
        EXPECT_EQ(run.status, c.status) << c.what << run.err.substr(0, 2000);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.what << run.err.substr(0, 2000);
        EXPECT_LT(run.err.size(), 2000u) << c.what << ": messages quote a short part of a long input";
    }
    // The name is relative, so this looks in the working directory of the test itself.
    EXPECT_FALSE(QFile::exists("out")) << "a cut-short name was never written";
}

TEST(BatchInput, AReadErrorOnStandardInputIsAFailureWithItsReason)
{
    QTemporaryDir config, dir;
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    // The child keeps the caller's environment apart from its configuration folder.
    env.insert("XDG_CONFIG_HOME", config.path());
    process.setProcessEnvironment(env);
    process.setStandardInputFile(dir.path()); // a folder: its read fails
    // The process is started directly because this case needs an input whose read fails, not a
    // string of bytes to feed.
    process.start(QStringLiteral(VARNEL_CLI_PATH), {"--sim", "board", "batch"});
    // The exit code means nothing until the process has ended, so a timeout stops the test here.
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_NE(process.readAllStandardError().toStdString().find("cannot read standard input: Is a directory"),
              std::string::npos);
}

} // namespace
