#pragma once

// varnel-cli as users run it: a separate process, its output and its exit status. The test
// program defines VARNEL_CLI_PATH, the program's path, and depends on the varnel-cli target.
#ifndef VARNEL_CLI_PATH
#error "CliProcess.h needs VARNEL_CLI_PATH, the path of varnel-cli"
#endif

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <string>

namespace varnel::test {

struct CliResult {
    int status = -1; // exit code; -1 when it crashed or was still running after a minute
    std::string out;
    std::string err;
};

// Runs varnel-cli with `args`, `input` on its standard input, its settings under
// `configDir` (XDG_CONFIG_HOME) and tracing off, and waits for it to end.
inline CliResult RunCliProcess(const QStringList& args, const QString& configDir, const QByteArray& input = {})
{
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", configDir);
    env.remove("VARNEL_TRACE");
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VARNEL_CLI_PATH), args);
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    CliResult run;
    if (!process.waitForFinished(60000))
        return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

} // namespace varnel::test
