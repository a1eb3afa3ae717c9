// varnel-cli init-machine and update-reader: the card reader's driver switch, programming and
// restore, as the program's start-up and exit run them.
#include "app/ReaderHardware.h"
#include "app/ReaderReattach.h"
#include "cli/CliSession.h"
#include "cli/EepromCommand.h"
#include "platform/MachineRoot.h"
#include "platform/PrintableText.h"
#include "platform/StrFormat.h"
#include "reader/ReaderFirmwareUpdate.h"
#include "reader/ReaderMachineSetup.h"

#include <iostream>
#include <optional>

namespace varnel::cli {
namespace {

bool HaveMachineRoot(const MachineRoot& root)
{
    if (!root.Dir().empty())
        return true;
    std::cerr << "varnel-cli: no machine root; give --machine-root DIR (or set HOME)\n";
    return false;
}

// Start-up's half: the switch to the Vexa driver and, once the user went through it, Open All
// Devices and Load EEPROM on the reader's control panel.
int SwitchAndProgram(CliSession& session, reader::ReaderFirmwareUpdate& update, const reader::ReaderSettings& settings,
                     const std::string& image)
{
    if (update.UpdateReaderFirmware() != 1) {
        std::cerr << "varnel-cli: update-reader cancelled; nothing programmed\n";
        return kExitFailed;
    }
    // The user has connected the reader, as the last box asked.
    const std::optional<unsigned> readerNumber = ReattachReader(session.backend, settings);
    if (!readerNumber) {
        if (session.options.backend == "usb")
            std::cerr << "varnel-cli: no card reader ("
                      << StrFormat("%04x:%04x", unsigned{settings.vendorId}, unsigned{settings.productId})
                      << ") among the Vexa devices; its ids belong in Devices/Ids (see README, \"Hardware\")\n";
        else
            std::cerr << "varnel-cli: no card reader among the devices (use --sim reader)\n";
        return kExitFailed;
    }
    session.app.OnFileOpenAllDevs();
    CTolmDoc* doc = session.app.DeviceDocument(static_cast<int>(*readerNumber));
    if (!doc) {
        std::cerr << "varnel-cli: the card reader did not come up under the Vexa driver\n";
        return kExitFailed;
    }
    session.WaitForPanel(*doc);
    return ProgramEepromOnPanel(session, *doc, image, session.options.verify);
}

} // namespace

std::string MachineRootDir(const CliOptions& options)
{
    return MachineRootOrDefault(options.machineRoot);
}

int RunInitMachine(CliSession& session)
{
    const MachineRoot root(MachineRootDir(session.options));
    if (!HaveMachineRoot(root))
        return kExitUsage;
    std::string error;
    if (!reader::InstallReaderOnMachine(root, session.app.m_strAppDir, {}, error)) {
        std::cerr << "varnel-cli: " << Printable(error) << '\n';
        return kExitFailed;
    }
    std::cout << "Card reader installed in " << Printable(root.Dir()) << '\n';
    return kExitOk;
}

int RunUpdateReader(CliSession& session)
{
    const MachineRoot root(MachineRootDir(session.options));
    if (!HaveMachineRoot(root))
        return kExitUsage;
    const reader::ReaderSettings settings = ConfiguredReaderSettings();
    const auto kernel = MakeReaderKernelBinding(session.backend, settings);
    reader::ReaderFirmwareUpdate update(root, session.app.m_strAppDir, settings, session.app.Ui(), kernel.get());

    const int status = SwitchAndProgram(session, update, settings, session.options.arguments[0]);
    // Exit's half runs whatever start-up did, also after Cancel.
    update.RestoreReaderDrivers();
    ReattachReader(session.backend, settings); // attached again, as the last box asks
    return status;
}

} // namespace varnel::cli
