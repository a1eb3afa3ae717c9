// Values that would otherwise pick a default in silence, and receiving into the user's file.
#include "CliProcess.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace {

using varnel::test::CliResult;

// The static folder is made on the first call and removed when the test program ends, so runs
// within one program share their configuration: what one run leaves there, the next one finds.
CliResult RunCli(const QStringList& args, const QByteArray& input = {})
{
    static QTemporaryDir config;
    return varnel::test::RunCliProcess(args, config.path(), input);
}

// A refusal means three things here: exit status 2, the reason on standard error, and no device
// listing on standard output. The zzzz:1 rows differ only in the backend chosen, so the value must
// be refused with the same words for both.
TEST(OddValues, EmptyOrMalformedValuesAreRefusedAlike)
{
    struct Case {
        QStringList args;
        std::string said;
    };
    const Case cases[] = {
        {{"--sim", "board", "op", "Vexa-0", "Vendor Request", "--set", "1018="},
         "control 1018 has no entry beginning with \"\""},
        {{"--sim", "board", "op", "Vexa-0", "Vendor Request", "--set", "32772="},
         "control 32772 has no entry beginning with \"\""},
        {{"--sim", "board", "--device-id", "zzzz:1", "list"},
         "--device-id wants VVVV:PPPP in hexadecimal, not \"zzzz:1\""},
        {{"--backend", "usb", "--device-id", "zzzz:1", "list"},
         "--device-id wants VVVV:PPPP in hexadecimal, not \"zzzz:1\""},
        {{"--device-id", "", "--sim", "board", "list"}, "--device-id needs a value, not an empty one"},
        {{"--sim", "board", "--capture", "", "list"}, "--capture needs a value, not an empty one"},
    };
    for (const Case& c : cases) {
        const CliResult run = RunCli(c.args);
        EXPECT_EQ(run.status, 2) << c.args.join(' ').toStdString() << run.out;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("Descriptor"), std::string::npos) << "nothing ran";
    }
}

std::string LoopbackFirmware()
{
    // Cuts the path at its last slash, so /b/cli gives /b/bulkloop/bulkloop.hex. The firmware
    // folder therefore has to sit beside the executable.
    const std::string cli = VARNEL_CLI_PATH;
    return cli.substr(0, cli.rfind('/')) + "/bulkloop/bulkloop.hex";
}

// The loopback firmware echoes what pipe 1 takes on pipe 0.
QByteArray EchoScript(const QString& in, const QString& out, int length)
{
    // The order matters: the firmware must be running before it can take the packet, and there is
    // nothing to receive until it has echoed one.
    return QByteArray::fromStdString("download Vexa-0 '" + LoopbackFirmware() + "'\nsend Vexa-0 1 '" +
                                     in.toStdString() + "'\nreceive Vexa-0 0 '" + out.toStdString() + "' --length " +
                                     std::to_string(length) + "\n");
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, which fails a comparison with expected bytes
    // just as wrong contents do.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ReceiveFile, WritesWhatTheDeviceSentUnderAnyLegalName)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.bin");
    QFile input(in);
    ASSERT_TRUE(input.open(QIODevice::WriteOnly));
    input.write("ten bytes!");
    // Closing flushes the ten bytes to disk before another process reads them.
    input.close();
    struct Case {
        QString name;
        int length;
    };
    // The long names have 255 and 250 + 4 = 254 characters, which leaves no room to add even a
    // short suffix to the name while writing.
    const Case cases[] = {
        {"short.bin", 64},              // more asked for than sent: what was sent
        {QString(255, QChar('n')), 10}, // the longest name a folder takes
        {QString(250, QChar('m')) + ".bin", 64},
    };
    for (const Case& c : cases) {
        const QString out = dir.filePath(c.name);
        const CliResult run = RunCli({"--sim", "board", "batch"}, EchoScript(in, out, c.length));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadAll(out), QByteArray("ten bytes!")) << c.name.size();
        EXPECT_NE(run.out.find("Output file: 10 bytes written\n"), std::string::npos) << run.out;
    }
}

} // namespace

namespace {

// A state save that fails (here: a file size limit, as a full disk) fails the command: the
// next run would otherwise come back without what this one reported as done.
TEST(StateSave, ADownloadWhoseStateCannotBeSavedFails)
{
    QTemporaryDir config, state;
    // Ignoring XFSZ survives the exec; otherwise the signal would kill the program at 40000 bytes
    // instead of letting the write fail with an error. The exec also makes the exit code that of
    // the command, not of the shell.
    const QString command =
        QStringLiteral("trap '' XFSZ; exec prlimit --fsize=40000 '%1' --sim board --sim-state '%2' "
                       "download Vexa-0 '%3'")
            .arg(QStringLiteral(VARNEL_CLI_PATH), state.path(), QString::fromStdString(LoopbackFirmware()));
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config.path());
    process.setProcessEnvironment(env);
    process.start("sh", {"-c", command});
    ASSERT_TRUE(process.waitForFinished(60000));
    // An end by signal would show up here, before the exit code is given any meaning.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1) << process.readAllStandardError().toStdString();
    EXPECT_NE(process.readAllStandardOutput().toStdString().find("File too large"), std::string::npos);
}

} // namespace
