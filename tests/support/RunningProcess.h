#pragma once

// A program of ours running beside the test: its output read as it comes, a signal sent at the
// right moment, its end waited for with a bound.
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <csignal>
#include <string>

namespace varnel::test {

class RunningProcess {
public:
    // Starts `program` with its settings under `configDir` (XDG_CONFIG_HOME); `env` holds
    // what else the run needs ("VARNEL_TRACE=1", "QT_QPA_PLATFORM=offscreen").
    RunningProcess(const QString& program, const QStringList& args, const QString& configDir,
                   const QStringList& env = {})
    {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", configDir);
        environment.remove("VARNEL_TRACE");
        for (const QString& entry : env)
            environment.insert(entry.section('=', 0, 0), entry.section('=', 1));
        m_process.setProcessEnvironment(environment);
        m_process.start(program, args);
        m_process.waitForStarted(10000);
    }
    ~RunningProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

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
