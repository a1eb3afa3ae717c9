/*
 * Fills an AppContext at start-up from built-in defaults, the program's location and the stored
 * settings, and writes changed options back to the same store. Each function that touches the
 * store opens and closes the kSettingsSection group itself, so callers must pass a store with no
 * group open. InitSettings works out the program files folder before the firmware paths, since
 * they are built on it. Switches are int 0 or 1 in the context but booleans in the store.
 */
#include "app/AppSettings.h"

#include "panel/AppContext.h"

#include <filesystem>
#include <system_error>

namespace varnel {

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    // "/opt/x/bin/prog" gives "/opt/x/bin"; "/prog" gives an empty string, just as a bare "prog"
    // does.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string ProgramFilesFolder(const std::string& programFolder)
{
    // A build tree keeps the files beside the program; an installed program (bin) finds them in
    // its share folder, by a path relative to its own, so a staged tree works as well as /usr.
    const std::filesystem::path installed = std::filesystem::path(programFolder) / VARNEL_DATA_FROM_BIN;
    std::error_code error;
    // An empty folder would make the joined path relative to the working directory, so it is
    // handed back unchanged. With the error code, a failed lookup counts as "no such folder"
    // instead of throwing.
    if (programFolder.empty() || !std::filesystem::is_directory(installed, error))
        return programFolder;
    std::string folder = installed.lexically_normal().string();
    // Normalising can leave a trailing slash, which would double the one InitSettings puts before
    // each file name; the size test keeps a bare "/" whole.
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string RunningProgramPath()
{
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

void InitSettings(AppContext& app, const std::string& programPath, QSettings& store)
{
    app.m_exec.m_bVerbose = 1;
    app.m_bPopUpBars = 0;
    app.m_bAutoHoldRun = 1;
    app.m_bSeparateThread = 1;
    app.m_nMaxPendingOps = 3;
    app.m_bQuiet = 0;

    app.m_strAppDir = ProgramFilesFolder(FolderOf(programPath));
    app.m_strCableFwFileName = app.m_strAppDir + "/Target/Monitor/fw.bix";
    app.m_strLoaderFileName = app.m_strAppDir + "/ExtLoad.bix";

    const std::string defaultMonitor = app.m_strAppDir + "/Target/Monitor/target-dbg.hex";
    store.beginGroup(QString::fromLatin1(kSettingsSection));
    const QVariant stored = store.value(QString::fromLatin1(kMonFileNameValue));
    app.m_bVerifyEeprom = store.value(QString::fromLatin1(kVerifyEepromValue), false).toBool() ? 1 : 0;
    // The fallback is the value already in the context, so the defaults set above hold for any key
    // never stored.
    const auto flag = [&store](const char* key, int fallback) {
        return store.value(QString::fromLatin1(key), fallback != 0).toBool() ? 1 : 0;
    };
    app.m_exec.m_bVerbose = flag(kVerboseValue, app.m_exec.m_bVerbose);
    app.m_bPopUpBars = flag(kPopUpBarsValue, app.m_bPopUpBars);
    app.m_bAutoHoldRun = flag(kAutoHoldRunValue, app.m_bAutoHoldRun);
    app.m_bSeparateThread = flag(kSeparateThreadValue, app.m_bSeparateThread);
    bool numeric = false;
    const int limit = store.value(QString::fromLatin1(kMaxPendingOpsValue)).toInt(&numeric);
    // A missing or non-numeric value, or one outside 1 to 63, leaves the default of 3: a stored 0
    // or 64 is ignored, not clamped.
    if (numeric && limit >= 1 && limit <= 63)
        app.m_nMaxPendingOps = limit;
    store.endGroup();
    // Validity tells "never stored" from "stored empty", so an empty path that was stored does not
    // bring the default back.
    app.m_strMonFileName = stored.isValid() ? stored.toString().toStdString() : defaultMonitor;
    // This must follow endGroup(): groups nest, and inside the open one the key would become
    // "Settings/Settings/AllCommands".
    app.m_bAllCommands = StoredAllCommands(store) ? 1 : 0;
}

bool StoredNoReaderUpdate(QSettings& store)
{
    store.beginGroup(QString::fromLatin1(kSettingsSection));
    const bool skip = store.value(QString::fromLatin1(kNoReaderUpdateValue), false).toBool();
    store.endGroup();
    return skip;
}

bool StoredAllCommands(QSettings& store)
{
    store.beginGroup(QString::fromLatin1(kSettingsSection));
    const bool on = store.value(QString::fromLatin1(kAllCommandsValue), false).toBool();
    store.endGroup();
    return on;
}

void StoreAllCommands(QSettings& store, bool on)
{
    store.beginGroup(QString::fromLatin1(kSettingsSection));
    store.setValue(QString::fromLatin1(kAllCommandsValue), on);
    store.endGroup();
    store.sync();
}

void StoreMonFileName(QSettings& store, const std::string& path)
{
    store.beginGroup(QString::fromLatin1(kSettingsSection));
    store.setValue(QString::fromLatin1(kMonFileNameValue), QString::fromStdString(path));
    store.endGroup();
    store.sync();
}

void StoreGeneralOptions(QSettings& store, const AppContext& app)
{
    store.beginGroup(QString::fromLatin1(kSettingsSection));
    store.setValue(QString::fromLatin1(kVerboseValue), app.m_exec.m_bVerbose != 0);
    store.setValue(QString::fromLatin1(kPopUpBarsValue), app.m_bPopUpBars != 0);
    store.setValue(QString::fromLatin1(kAutoHoldRunValue), app.m_bAutoHoldRun != 0);
    store.setValue(QString::fromLatin1(kSeparateThreadValue), app.m_bSeparateThread != 0);
    // The limit is written as it stands; its range is checked when InitSettings reads it.
    store.setValue(QString::fromLatin1(kMaxPendingOpsValue), app.m_nMaxPendingOps);
    store.endGroup();
}

void StoreVerifyEeprom(QSettings& store, bool verify)
{
    store.beginGroup(QString::fromLatin1(kSettingsSection));
    store.setValue(QString::fromLatin1(kVerifyEepromValue), verify);
    store.endGroup();
    store.sync();
}

} // namespace varnel
