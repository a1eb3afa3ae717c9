// The desktop program's command line as users give it: a separate process, its output and its
// exit status. --help and --version answer with no display at all.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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

} // namespace
