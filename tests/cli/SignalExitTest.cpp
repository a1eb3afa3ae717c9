// After Ctrl-C or kill varnel-cli stops soon in every phase, with 128 + the signal's number;
// an EEPROM image being written is finished first, and a second signal ends it at once. Each
// wait in these runs would last minutes or an hour without the signal.
#include "CliProcess.h"
#include "RunningCli.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>

namespace {

using varnel::test::CliResult;
using varnel::test::RunningCli;

QString BinDir()
{
    const QString cli = QStringLiteral(VARNEL_CLI_PATH);
    return cli.left(cli.lastIndexOf('/'));
}

// A program that never answers a request of its own: SJMP to itself.
QString SpinningFirmware(const QTemporaryDir& dir)
{
    const QString path = dir.filePath("spin.hex");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(":0200000080FE80\n:00000001FF\n");
    return path;
}

struct SignalCase {
    const char* what;
    QStringList args;
    QByteArray input;   // written to standard input, which then stays open
    std::string marker; // on standard error once the run is in the phase to interrupt
    int signal;
};

TEST(SignalExit, EveryPhaseEndsSoonWithTheSignalsStatus)
{
    QTemporaryDir config, dir;
    const QString spin = SpinningFirmware(dir);
    const SignalCase cases[] = {
        {"loop, waiting an hour for its tick",
         {"--sim", "board", "--trace", "loop", "Vexa-0", "--ticks", "1", "--period", "3600000"},
         {},
         "OnIDC_VEXA_LOOP",
         SIGINT},
        {"cable test, between its scans",
         {"--sim", "cable,cable", "--trace", "cable-test", "--cycles", "100000", "--period", "3000"},
         {},
         "OnTimer",
         SIGTERM},
        {"a vendor request the firmware never answers",
         {"--sim", "board", "--trace", "batch"},
         QByteArray("download Vexa-0 ") + spin.toUtf8() +
             "\nop Vexa-0 'Vendor Request' --set 1013=0xB0 --set 1016=4 --set '1018=1 IN'\n",
         "8051 at 0x0000",
         SIGTERM},
        {"a batch waiting for its next line", {"--sim", "board", "batch"}, "list\n", "", SIGINT},
    };
    for (const SignalCase& c : cases) {
        RunningCli run(c.args, config.path());
        if (!c.input.isEmpty())
            run.Write(c.input);
        if (c.marker.empty())
            ASSERT_TRUE(run.WaitForOut("Vexa-0\n")) << c.what << run.err;
        else
            ASSERT_TRUE(run.WaitForErr(c.marker)) << c.what << run.err;
        if (c.marker == "8051 at 0x0000")
            run.Finish(1000); // the request is under way by then; it would wait 50 s
        run.Signal(c.signal);
        EXPECT_EQ(run.Finish(), 128 + c.signal) << c.what << run.out << run.err.substr(0, 4000);
    }
}

// Where the EEPROM first differs from the image, but for the serial digits (UTF-16) the run
// puts in; -1 when it holds the image.
int FirstDifference(const QByteArray& eeprom, const QByteArray& image)
{
    QByteArray zeros;
    for (int i = 0; i < 10; ++i)
        zeros.append("0\0", 2);
    const int serial = image.indexOf(zeros);
    if (serial < 0)
        return -2;
    // The run of zero digits that holds them (the image may have one more before).
    QByteArray written = eeprom.left(image.size());
    for (int at = serial; at + 1 < image.size() && at < written.size() && image[at] == '0' && image[at + 1] == '\0';
         at += 2)
        written[at] = '0';
    for (int i = 0; i < image.size(); ++i)
        if (i >= written.size() || written[i] != image[i])
            return i;
    return -1;
}

TEST(SignalExit, AnEepromImageBeingWrittenIsFinishedAndItsVerifySkipped)
{
    QTemporaryDir config, state;
    QFile imageFile(BinDir() + "/tolvane.bix");
    ASSERT_TRUE(imageFile.open(QIODevice::ReadOnly));
    const QByteArray image = imageFile.readAll();
    RunningCli run({"--sim", "board", "--sim-state", state.path(), "--trace", "eeprom", "Vexa-0",
                    BinDir() + "/tolvane.bix", "--verify"},
                   config.path());
    ASSERT_TRUE(run.WaitForErr("(LOADER)")) << run.err;
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Finish(), 128 + SIGTERM) << run.err.substr(0, 4000);
    EXPECT_NE(run.out.find("Verify: verify skipped: the program was told to exit\n"), std::string::npos) << run.out;
    QFile eeprom(state.filePath("Vexa-0.eeprom"));
    ASSERT_TRUE(eeprom.open(QIODevice::ReadOnly));
    EXPECT_EQ(FirstDifference(eeprom.readAll(), image), -1) << "never half old, half new\n" << run.err.substr(0, 3000);
}

TEST(SignalExit, ASecondSignalEndsTheRunAtOnce)
{
    QTemporaryDir config, state;
    RunningCli run({"--sim", "board", "--sim-state", state.path(), "--trace", "eeprom", "Vexa-0",
                    BinDir() + "/tolvane.bix", "--verify"},
                   config.path());
    ASSERT_TRUE(run.WaitForErr("(LOADER)")) << run.err;
    run.Signal(SIGTERM);
    run.Finish(200); // two signals sent together would arrive as one
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Finish(), 128 + SIGTERM);
    EXPECT_EQ(run.out.find("Verify:"), std::string::npos) << "it did not wait for the write";
}

// A settings file that is no file would block the reader for good: defaults, nothing saved.
TEST(SignalExit, ASettingsFileThatIsNotARegularFileIsLeftAlone)
{
    QTemporaryDir config;
    ASSERT_TRUE(QDir(config.path()).mkpath("Corvid"));
    const std::string fifo = config.filePath("Corvid/Varnel.conf").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const CliResult run = varnel::test::RunCliProcess({"--sim", "board", "list"}, config.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Vexa-0\n");
    EXPECT_NE(run.err.find(fifo + " is not a regular file; running on the default settings and saving none"),
              std::string::npos)
        << run.err;
    struct stat info {};
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "nothing was saved over it";
}

// Removing a lock file's name while a run holds the device does not free the device.
TEST(SignalExit, ADeviceStaysBusyWhenItsLockFileIsRemoved)
{
    QTemporaryDir config, state;
    RunningCli holder({"--sim", "board", "--sim-state", state.path(), "--trace", "loop", "Vexa-0", "--ticks", "1",
                       "--period", "3600000"},
                      config.path());
    ASSERT_TRUE(holder.WaitForErr("OnIDC_VEXA_LOOP")) << holder.err;
    ASSERT_TRUE(QFile::remove(state.filePath("Vexa-0.lock")));
    const CliResult second = varnel::test::RunCliProcess(
        {"--sim", "board", "--sim-state", state.path(), "op", "Vexa-0", "Get Device Desc"}, config.path());
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.out.find("Device or resource busy"), std::string::npos) << second.out << second.err;
    holder.Signal(SIGTERM);
    EXPECT_EQ(holder.Finish(), 128 + SIGTERM);
}

} // namespace
