#pragma once

#include "platform/KernelBinding.h"
#include "platform/MachineRoot.h"
#include "platform/UserInterface.h"
#include "reader/ReaderSettings.h"

#include <span>
#include <string>
#include <string_view>

namespace varnel::reader {

struct DriverFile;

// Switches the card reader from its own mass-storage drivers to the Vexa driver, so that its
// boot EEPROM can be programmed, and back again. Start-up calls UpdateReaderFirmware once the
// main window shows; every exit calls RestoreReaderDrivers, whatever the update returned.
// The file and registry steps are tried once each and their results are not acted on (a
// missing file or key is normal here); they are traced for the developer.
// On real hardware the reader's interfaces are also held by the system's own (kernel) drivers:
// given a binding, the switch takes the plugged-in reader from them and the restore gives it
// back. A reader with a mounted file system is in use and is not taken.
class ReaderFirmwareUpdate {
public:
    ReaderFirmwareUpdate(const MachineRoot& root, std::string appDir, ReaderSettings settings, UserInterface& ui,
                         KernelBinding* kernel = nullptr);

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

    // ReaderKernelDrivers.cpp. True after warning the user that the reader is mounted.
    bool ReaderInUse(const char* caller);
    // False after warning the user that the reader could not be taken from its kernel drivers.
    bool TakeFromKernelDrivers();
    void GiveBackToKernelDrivers();

    const MachineRoot& m_root;
    const std::string m_strAppDir;
    const ReaderSettings m_settings;
    UserInterface& m_ui;
    KernelBinding* const m_kernel; // null: nothing but the machine root binds the reader
};

} // namespace varnel::reader
