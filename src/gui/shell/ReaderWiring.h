#pragma once

#include "app/BackendChoice.h"
#include "gui/shell/GuiApp.h"
#include "platform/KernelBinding.h"
#include "platform/MachineRoot.h"
#include "reader/ReaderSettings.h"

#include <memory>
#include <string>

namespace varnel {

namespace reader {
class ReaderFirmwareUpdate;
}

// The card reader's firmware update on a machine root, as start-up and exit call it. With the
// simulated backend a simulated reader is plugged in again after each switch, as the boxes
// ask the user to do with the real one; on the usb backend the switch also takes the reader
// from its kernel drivers and the restore gives it back.
class ReaderWiring {
public:
    ReaderWiring(CTolmApp& app, const std::string& machineRootDir, Backend backend);
    ~ReaderWiring();

    ReaderFirmware Hooks();

private:
    reader::ReaderFirmwareUpdate& Update();
    void ReattachReaders();

    CTolmApp& m_app;
    MachineRoot m_root;
    Backend m_backend;
    reader::ReaderSettings m_settings;
    std::unique_ptr<KernelBinding> m_kernel; // null but on the usb backend
    // Made on first use: it takes the program folder that start-up's settings set.
    std::unique_ptr<reader::ReaderFirmwareUpdate> m_update;
};

} // namespace varnel
