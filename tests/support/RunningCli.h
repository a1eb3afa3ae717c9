#pragma once

// varnel-cli running beside the test: its output read as it comes, a signal sent at the right
// moment, its end waited for with a bound. The test program defines VARNEL_CLI_PATH.
#ifndef VARNEL_CLI_PATH
#error "RunningCli.h needs VARNEL_CLI_PATH, the path of varnel-cli"
#endif

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <csignal>
#include <string>

namespace varnel::test {

class RunningCli {
public:
    // Starts varnel-cli with its settings under `configDir` (XDG_CONFIG_HOME).
    RunningCli(const QStringList& args, const QString& configDir)
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", configDir);
        env.remove("VARNEL_TRACE");
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(VARNEL_CLI_PATH), args);
        m_process.waitForStarted(10000);
    }
    ~RunningCli()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    RunningCli(const RunningCli&) = delete;
    RunningCli& operator=(const RunningCli&) = delete;

    void Write(const QByteArray& bytes) { m_process.write(bytes); }
    void CloseInput() { m_process.closeWriteChannel(); }

    // Reads until standard error (or output) holds `text`; false when it did not come in time.
    bool WaitForErr(const std::string& text, int ms = 30000) { return WaitFor(err, text, ms); }
    bool WaitForOut(const std::string& text, int ms = 30000) { return WaitFor(out, text, ms); }

    void Signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }

    // The exit status once it ended; -1 when it was still running after `ms` (it is then
    // killed) or ended by a signal of its own.
    int Finish(int ms = 10000)
    {
        const bool ended = m_process.waitForFinished(ms);
        Take();
        if (!ended)
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    std::string out;
    std::string err;

private:
    void Take()
    {
        out += m_process.readAllStandardOutput().toStdString();
        err += m_process.readAllStandardError().toStdString();
    }
    bool WaitFor(const std::string& where, const std::string& text, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            Take();
            if (where.find(text) != std::string::npos)
                return true;
            if (clock.elapsed() > ms || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(50);
        }
    }

    QProcess m_process;
};

} // namespace varnel::test
