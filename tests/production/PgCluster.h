#pragma once

// A throw-away PostgreSQL 15 cluster for the ledger tests: made with initdb in a temporary
// folder, listening only on a Unix socket in that folder (no TCP port), stopped and removed
// when the object goes, also after a failed test. initdb refuses to run as root, so as root
// the server's programs run as the "postgres" user, who owns the folder.

#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace varnel::test {

class PgCluster {
public:
    static constexpr const char* kBin = "/usr/lib/postgresql/15/bin/";

    PgCluster() = default;
    ~PgCluster()
    {
        StopServer();
        std::error_code ignored;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ignored);
    }
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // Makes the cluster and starts its server; false with what went wrong.
    bool Start(std::string& error)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnel-pg-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            error = "no temporary folder";
            return false;
        }
        m_dir = pattern;
        if (::geteuid() == 0) {
            const passwd* user = ::getpwnam("postgres");
            if (!user || ::chown(m_dir.c_str(), user->pw_uid, user->pw_gid) != 0) {
                error = "no postgres user to run the server as (Debian package postgresql)";
                return false;
            }
        }
        if (!Run("initdb", {"-D", Data(), "-A", "trust", "-U", "postgres", "--no-sync", "-E", "UTF8"}, error))
            return false;
        return StartServer(error);
    }

    bool StartServer(std::string& error)
    {
        const QString options = QStringLiteral("-c listen_addresses='' -c unix_socket_directories='%1' -c fsync=off")
                                    .arg(QString::fromStdString(m_dir));
        m_running = Run("pg_ctl",
                        {"-D", Data(), "-l", QString::fromStdString(m_dir + "/server.log"), "-o", options, "-w", "-t",
                         "60", "start"},
                        error);
        return m_running;
    }

    void StopServer()
    {
        if (!m_running)
            return;
        std::string ignored;
        Run("pg_ctl", {"-D", Data(), "-m", "immediate", "-w", "stop"}, ignored);
        m_running = false;
    }

    // The server's process (its postmaster), 0 when it does not run.
    pid_t ServerPid() const
    {
        std::ifstream in(m_dir + "/data/postmaster.pid");
        long pid = 0;
        return m_running && (in >> pid) ? static_cast<pid_t>(pid) : 0;
    }

    // The ledger address of the cluster's database "postgres" through the socket folder.
    std::string Url() const { return "postgresql://postgres@/postgres?host=" + m_dir; }

private:
    QString Data() const { return QString::fromStdString(m_dir + "/data"); }

    // With fork and exec rather than QProcess: QProcess starts its child in a way the thread
    // sanitizer does not follow, after which it no longer sees this process's locks and
    // reports races that are none.
    bool Run(const char* program, const QStringList& args, std::string& error) const
    {
        std::vector<std::string> words;
        if (::geteuid() == 0)
            words = {"runuser", "-u", "postgres", "--"};
        words.push_back(std::string(kBin) + program);
        for (const QString& arg : args)
            words.push_back(arg.toStdString());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const std::string log = m_dir + "/run.log";
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::chdir(m_dir.c_str()) != 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0)
                ::_exit(127);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::ifstream in(log);
            error = std::string(program) +
                    " failed: " + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            return false;
        }
        return true;
    }

    std::string m_dir;
    bool m_running = false;
};

} // namespace varnel::test
