/*
 * Picks the settings store by checking every candidate file before QSettings opens one. If all
 * pass, the store is the ordinary per-user one; the first refusal switches it to an ini file in a
 * temporary folder.
 */
#include "app/UserSettingsStore.h"

#include "app/AppSettings.h"

#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace varnel {
namespace {

std::string ConfigFolderFiles(const std::string& folder)
{
    return folder + "/" + kSettingsOrganisation + "/" + kSettingsApplication + ".conf";
}

} // namespace

std::vector<std::string> UserSettingsFiles()
{
    std::vector<std::string> files;
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    for (const QString& folder : folders) {
        // Each folder gives two files, the application's own before the one shared by the
        // organisation.
        const std::string base = folder.toStdString();
        files.push_back(ConfigFolderFiles(base));
        files.push_back(base + "/" + kSettingsOrganisation + ".conf");
    }
    return files;
}

std::string SettingsFileRefusal(const std::string& path)
{
    struct stat status {};
    // A missing file or folder is fine, but other failures, such as a denied permission, refuse
    // the path. As stat follows links, a link to a regular file passes and a dangling one counts
    // as absent.
    if (::stat(path.c_str(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? std::string() : path + ": " + std::strerror(errno);
    if (S_ISREG(status.st_mode))
        return {};
    return path + " is not a regular file";
}

UserSettingsStore::UserSettingsStore()
{
    for (const std::string& path : UserSettingsFiles()) {
        m_refusal = SettingsFileRefusal(path);
        if (!m_refusal.empty())
            break;
    }
    if (m_refusal.empty()) {
        m_store = std::make_unique<QSettings>(QString::fromLatin1(kSettingsOrganisation),
                                              QString::fromLatin1(kSettingsApplication));
        return;
    }
    // Static, because several stores may be made in one run, and the warning should appear once
    // per process.
    static bool told = false;
    if (!told)
        std::fprintf(stderr, "varnel: warning: %s; running on the default settings and saving none\n",
                     m_refusal.c_str());
    told = true;
    // A private folder that goes with the store: nothing given to it reaches the user's files.
    m_scratch = std::make_unique<QTemporaryDir>();
    // The folder is declared before the store, so the store is destroyed first and can still write
    // its pending values there.
    m_store = std::make_unique<QSettings>(m_scratch->filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
}

} // namespace varnel
