#pragma once

#include <QSettings>
#include <QString>

#include <string>
#include <vector>

namespace varnel {

class AppContext;

// The per-user settings store: the monitor firmware path, the recent-file list, the full
// control panel switch, the options sheet's General page once applied, and a few switches
// of the desktop program.
inline constexpr const char* kSettingsOrganisation = "Corvid";
inline constexpr const char* kSettingsApplication = "Varnel";
inline constexpr const char* kSettingsSection = "Settings";
inline constexpr const char* kMonFileNameValue = "m_strMonFileName";
inline constexpr const char* kVerifyEepromValue = "VerifyEeprom";
inline constexpr const char* kAllCommandsValue = "AllCommands";
inline constexpr const char* kVerboseValue = "Verbose";
inline constexpr const char* kPopUpBarsValue = "PopUpBars";
inline constexpr const char* kAutoHoldRunValue = "AutoHoldRun";
inline constexpr const char* kSeparateThreadValue = "SeparateThread";
inline constexpr const char* kMaxPendingOpsValue = "MaxPendingOps";
// "Settings/NoReaderUpdate": a board user's start-up without the card reader's update offer.
inline constexpr const char* kNoReaderUpdateValue = "NoReaderUpdate";
inline constexpr int kRecentFileCount = 4;

// The folder of a program path: the text up to its last "/", without it; empty without one.
std::string FolderOf(const std::string& path);
// The folder of the files that come with a program in 'programFolder': the installed share
// folder (../share/varnel from bin) when there is one, else the program's folder itself.
std::string ProgramFilesFolder(const std::string& programFolder);
// The running program's own path, from /proc/self/exe; empty when it cannot be read.
std::string RunningProgramPath();

// Sets the options, quiet mode, program folder, firmware paths, stored monitor path and the
// stored full control panel switch, in that order.
void InitSettings(AppContext& app, const std::string& programPath, QSettings& store);

// Stores the monitor path (the options sheet calls this when the user changed it).
void StoreMonFileName(QSettings& store, const std::string& path);
// The General page of the options sheet: verbose mode, pop-up bars, hold during download,
// a thread per operation and the pending limit, stored when the user applies them. Values
// never stored keep their first-run defaults.
void StoreGeneralOptions(QSettings& store, const AppContext& app);

// Stores the Options menu's "Verify EEPROM After Programming" (off unless stored on).
void StoreVerifyEeprom(QSettings& store, bool verify);

// Whether start-up skips the card reader's update offer, off unless stored on.
bool StoredNoReaderUpdate(QSettings& store);

// The full control panel switch ("Enable All Commands"), off unless stored on.
bool StoredAllCommands(QSettings& store);
void StoreAllCommands(QSettings& store, bool on);

} // namespace varnel
