// The desktop program's command line as users give it: a separate process, its output and its
// exit status. --help and --version answer with no display at all; Ctrl-C and kill end it
// whatever dialog or box is open.
#include "RunningProcess.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

Outcome RunVarnel(const QStringList& args, bool display)
{
    static QTemporaryDir config;
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config.path());
    env.remove("VARNEL_TRACE");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    if (display)
        env.insert("QT_QPA_PLATFORM", "offscreen");
    else
        env.remove("QT_QPA_PLATFORM");
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VARNEL_BIN_DIR "/varnel"), args);
    Outcome run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

TEST(DesktopCommandLine, HelpAndVersionNeedNoDisplay)
{
    for (const QStringList& args : {QStringList{"--help"}, QStringList{"-h"}, QStringList{"--sim=board", "--help"}}) {
        const Outcome run = RunVarnel(args, false);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.rfind("Usage: varnel ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("--device-id VVVV:PPPP"), std::string::npos) << run.out;
    }
    const Outcome version = RunVarnel({"--version"}, false);
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out.rfind("varnel ", 0), 0u) << version.out;
}

TEST(DesktopCommandLine, RefusesWhatItDoesNotTake)
{
    struct Case {
        QStringList args;
        std::string error;
    };
    const Case cases[] = {
        {{"--bogus"}, "varnel: unknown option --bogus\n"},
        {{"--sim", "board", "--bogus=1", "-c"}, "varnel: unknown option --bogus\n"},
        {{"--all-commands=yes"}, "varnel: --all-commands takes no value\n"},
        {{"--machine-root"}, "varnel: --machine-root needs a value\n"},
    };
    // Refused the same with a display and without one (no display is opened to refuse), also
    // when Qt's own options stand beside the unknown one.
    for (const Case& c : cases)
        for (const bool display : {true, false})
            for (const QStringList& qt : {QStringList{}, QStringList{"-platform", "offscreen", "--reverse"}}) {
                const Outcome run = RunVarnel(qt + c.args, display);
                EXPECT_EQ(run.status, 2) << c.error << " display " << display;
                EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
                EXPECT_NE(run.err.find("Usage: varnel "), std::string::npos);
                EXPECT_TRUE(run.out.empty());
            }
}

// A signal while the cable test dialog runs or the reader's first box waits: the program ends
// soon with 128 + the signal's number, the open dialog or box goes, no new question is asked,
// and the reader's drivers are put back (whose boxes then only go to stderr).
TEST(DesktopCommandLine, ASignalEndsTheProgramWhileADialogOrABoxWaits)
{
    struct Case {
        const char* what;
        QStringList args;
        std::string marker; // in the trace once the dialog or box is up
        int signal;
    };
    const Case cases[] = {
        {"the cable test dialog (-c)", {"--sim", "cable,cable", "-c"}, "QVT:CDlgTest::Checking devices()", SIGTERM},
        {"the reader update's first box", {"--sim", "board"}, "QVT:CTolmApp::UpdateReaderFirmware()", SIGINT},
    };
    for (const Case& c : cases) {
        QTemporaryDir config;
        varnel::test::RunningProcess run(QStringLiteral(VARNEL_BIN_DIR "/varnel"), c.args, config.path(),
                                         {"QT_QPA_PLATFORM=offscreen", "VARNEL_TRACE=1"});
        ASSERT_TRUE(run.WaitForErr(c.marker)) << c.what << run.err;
        run.Finish(300); // the dialog or box is open and waiting by then
        run.Signal(c.signal);
        EXPECT_EQ(run.Finish(3000), 128 + c.signal)
            << c.what << run.err.substr(run.err.size() > 3000 ? run.err.size() - 3000 : 0);
        EXPECT_EQ(run.err.find("This Utility updates the firmware", run.err.find(c.marker) + c.marker.size()),
                  std::string::npos)
            << c.what << ": no reader question after the signal";
        EXPECT_NE(run.err.find("QVT:CTolmApp::RestoreReaderDrivers()"), std::string::npos) << c.what;
        EXPECT_NE(run.err.find("then press OK.\n"), std::string::npos) << c.what;
    }
}

} // namespace
