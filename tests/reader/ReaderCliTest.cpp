// The whole reader flow as users run it: varnel-cli init-machine, then update-reader.
#include "CliProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

using varnel::test::CliResult;

// Each run is a separate process, so what one command leaves for the next lies on disk, under the
// test's own temporary folder.
class ReaderCliTest : public ::testing::Test {
protected:
    CliResult RunCli(QStringList args, const QByteArray& input = {})
    {
        // The root option goes before the command: "list" becomes "--machine-root", the path,
        // "list".
        args.prepend(QStringLiteral("--machine-root"));
        args.insert(1, MachineRoot());
        return varnel::test::RunCliProcess(args, m_dir.filePath("config"), input);
    }

    QString MachineRoot() const { return m_dir.filePath("machine"); }
    bool InRoot(const char* path) const { return QFile::exists(MachineRoot() + "/" + path); }
    static QString Image() { return QStringLiteral(VARNEL_BIN_DIR "/tolvane.bix"); }

    // A full restore has two halves: the four reader files are back, and the Vexa driver and its
    // inf are gone.
    void ExpectReaderDriversInstalled() const
    {
        for (const char* file : {"windows/system/iosubsys/UsbMscp.Pdr", "windows/system32/drivers/UsbPctv3.Sys",
                                 "windows/inf/other/Tlvn98.Inf", "windows/inf/other/UsbMscp.Inf"})
            EXPECT_TRUE(InRoot(file)) << file;
        EXPECT_FALSE(InRoot("windows/system/Vexa.Sys"));
        EXPECT_FALSE(InRoot("windows/inf/other/Vexa.Inf"));
    }

    QTemporaryDir m_dir;
};

TEST_F(ReaderCliTest, UpdateReaderProgramsTheReaderAndPutsItsDriversBack)
{
    ASSERT_EQ(RunCli({"init-machine"}).status, 0);
    // No input is supplied, so --yes has to carry the run past its boxes.
    const CliResult run = RunCli(
        {"--sim", "reader", "--sim-state", m_dir.filePath("state"), "--yes", "update-reader", Image(), "--verify"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Verify: OK"), std::string::npos) << run.out;
    // Every box in order, the last two from the restore.
    std::size_t at = 0;
    // Each search starts where the last text was found, which enforces the order. After one miss
    // the position is npos, so the texts after it fail too.
    for (const char* text : {"This Utility updates", "If Lumicarta CRX-77 is connected", "Please Read First !!!",
                             "Remove Lumicarta CRX-77", "Attach Lumicarta CRX-77"}) {
        at = run.err.find(text, at);
        EXPECT_NE(at, std::string::npos) << text << "\n" << run.err;
    }
    ExpectReaderDriversInstalled();
    // Keys are folders below the root, so a plain existence check finds them.
    EXPECT_TRUE(InRoot("registry/HKEY_LOCAL_MACHINE/Enum/SCSI/TOLVANE_LUMICARTA_III___2"));
    // The reader is a mass-storage device again: no Vexa name opens for it.
    EXPECT_EQ(RunCli({"--sim", "reader", "list"}).out, "");
}

TEST_F(ReaderCliTest, CancelProgramsNothingAndStillRestores)
{
    ASSERT_EQ(RunCli({"init-machine"}).status, 0);
    // With this file removed after the setup, the final check passes only if the restore really
    // puts it back.
    QFile::remove(MachineRoot() + "/windows/inf/other/Tlvn98.Inf");
    // The one line of input answers the first box; the second box must not appear, and the restore
    // has to finish without more input.
    const CliResult run = RunCli({"--sim", "reader", "update-reader", Image()}, "c\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("Verify"), std::string::npos);
    EXPECT_EQ(run.err.find("If Lumicarta CRX-77 is connected"), std::string::npos);
    EXPECT_NE(run.err.find("Attach Lumicarta CRX-77"), std::string::npos) << run.err;
    ExpectReaderDriversInstalled();
}

// Killed while it waits for the user's answer: it ends as File Exit does, the reader's own
// drivers put back, and its status says it was stopped by the signal.
TEST_F(ReaderCliTest, SigtermAtABoxStillRestoresTheReadersDrivers)
{
    ASSERT_EQ(RunCli({"init-machine"}).status, 0);
    QFile::remove(MachineRoot() + "/windows/inf/other/Tlvn98.Inf");
    // Started directly because RunCli returns only after the process has ended, and this test must
    // act while it waits.
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VARNEL_CLI_PATH),
                  {"--machine-root", MachineRoot(), "--sim", "reader", "update-reader", Image()});
    // waitForReadyRead watches the current channel, which is standard output by default, while the
    // boxes are written to standard error.
    process.setReadChannel(QProcess::StandardError);
    QByteArray err;
    // The prompt may arrive in pieces, so the output is gathered until it is complete or 10
    // seconds pass without any.
    while (!err.contains("OK or Cancel?") && process.waitForReadyRead(10000))
        err += process.readAllStandardError();
    ASSERT_TRUE(err.contains("OK or Cancel?")) << err.toStdString();
    process.terminate(); // SIGTERM
    ASSERT_TRUE(process.waitForFinished(10000));
    err += process.readAllStandardError();
    // A process killed outright by the signal would count as a crash; a normal exit with 128 + 15
    // = 143 shows that it caught the signal and ended by itself.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 128 + SIGTERM);
    EXPECT_TRUE(err.contains("Attach Lumicarta CRX-77")) << err.toStdString();
    ExpectReaderDriversInstalled();
}

} // namespace
