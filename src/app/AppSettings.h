#pragma once

#include <QSettings>
#include <QString>

#include <string>
#include <vector>

namespace varnel {

class AppContext;

// The per-user settings store: only the monitor firmware path and the recent-file list live
// there; every other option starts from its default at each start.
inline constexpr const char* kSettingsOrganisation = "Corvid";
inline constexpr const char* kSettingsApplication = "Varnel";
inline constexpr const char* kSettingsSection = "Settings";
inline constexpr const char* kMonFileNameValue = "m_strMonFileName";
inline constexpr int kRecentFileCount = 4;

// The folder of a program path: the text up to its last "/", without it; empty without one.
std::string FolderOf(const std::string& path);
// The running program's own path, from /proc/self/exe; empty when it cannot be read.
std::string RunningProgramPath();

// Sets the options, quiet mode, program folder, firmware paths and stored monitor path, in
// that order.
void InitSettings(AppContext& app, const std::string& programPath, QSettings& store);

// Stores the monitor path (the options sheet calls this when the user changed it).
void StoreMonFileName(QSettings& store, const std::string& path);

} // namespace varnel
