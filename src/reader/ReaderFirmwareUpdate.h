#pragma once

#include "platform/MachineRoot.h"
#include "platform/UserInterface.h"
#include "reader/ReaderSettings.h"

#include <span>
#include <string>
#include <string_view>

namespace varnel {
}

namespace varnel::reader {

struct DriverFile;

// Switches the card reader from its own mass-storage drivers to the Vexa driver, so that its
// boot EEPROM can be programmed, and back again. Start-up calls UpdateReaderFirmware once the
// main window shows; every exit calls RestoreReaderDrivers, whatever the update returned.
// The file and registry steps are tried once each and their results are not acted on (a
// missing file or key is normal here); they are traced for the developer.
class ReaderFirmwareUpdate {
public:
    ReaderFirmwareUpdate(const MachineRoot& root, std::string appDir, ReaderSettings settings, UserInterface& ui);

    // 1 when the user went through it; otherwise the first box's answer (Cancel), with nothing
    // changed.
    int UpdateReaderFirmware();
    void RestoreReaderDrivers();

    // Visits the class instances "<classPath>0000", "0001", ... up to the first that does not
    // open or has no readable "InfPath", deleting each whose "InfPath" is exactly 'infName'.
    void ScanClassKeys(std::string_view classPath, std::string_view infName);

private:
    enum class FileAction { Copy, Delete };
    struct FileStep {
        FileAction action;
        const DriverFile* file;
    };

    MessageResult Show(const char* text, MessageButtons buttons = MessageButtons::Ok);
    void RunFileSteps(std::span<const FileStep> steps, const char* caller);
    void DeleteKey(const std::string& name, const char* caller);

    const MachineRoot& m_root;
    const std::string m_strAppDir;
    const ReaderSettings m_settings;
    UserInterface& m_ui;
};

} // namespace varnel::reader
