#pragma once

// A program run as a separate process: its output and its exit status.
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <string>

namespace varnel::test {

struct ProcessResult {
    int status = -1; // exit code; -1 when it crashed, did not start or was still running after a minute
    std::string out;
    std::string err;
};

// Runs `program` with `args` in `env`, `input` on its standard input, and waits for it to end.
inline ProcessResult RunProcess(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                                const QByteArray& input = {})
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    ProcessResult run;
    if (!process.waitForFinished(60000))
        return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

} // namespace varnel::test
