#pragma once

#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace varnel {

// The per-user settings store (Corvid/Varnel under the user's and the system's configuration
// folders). A settings file is read only when it is a regular file or absent: anything else
// (a FIFO would block the reader for good, a device or a folder is no settings file) is
// reported once on standard error, and the program runs on the defaults and saves nothing.
class UserSettingsStore {
public:
    UserSettingsStore();
    QSettings& Store() { return *m_store; }
    // Empty, or which file was left alone and why.
    const std::string& Refusal() const { return m_refusal; }

private:
    std::unique_ptr<QTemporaryDir> m_scratch; // where a refused store keeps what it is given
    std::unique_ptr<QSettings> m_store;
    std::string m_refusal;
};

// The files the store reads, the user's own first.
std::vector<std::string> UserSettingsFiles();
// Empty when 'path' may be read as a settings file (a regular file, or none), else why not.
std::string SettingsFileRefusal(const std::string& path);

} // namespace varnel
