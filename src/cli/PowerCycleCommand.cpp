// varnel-cli power-cycle: a simulated board is unplugged and plugged in again, so its chip
// powers up afresh and boots from its EEPROM.
#include "cli/CliSession.h"
#include "cli/SimDeviceName.h"

#include "platform/DriverApi.h"
#include "platform/PrintableText.h"
#include "platform/StrFormat.h"
#include "sim/SimBackend.h"

#include <charconv>
#include <iostream>
#include <optional>
#include <string_view>

namespace varnel::cli {

int RunPowerCycle(CliSession& session)
{
    const std::string& name = session.options.arguments[0];
    const auto& sim = session.backend.sim;
    if (!sim) {
        std::cerr << "varnel-cli: power-cycle works on simulated boards; unplug a real board and plug it in again\n";
        return kExitUsage;
    }
    // A name that gives no number and a number without a board both end in a null device. Past the
    // check below, the number is therefore known to be there.
    const std::optional<unsigned> number = SimDeviceNumber(name);
    const auto device = number ? sim->Device(*number) : nullptr;
    if (!device) {
        std::cerr << "varnel-cli: there is no simulated device " << Printable(name) << '\n';
        return kExitFailed;
    }
    // Any result but 0 is a system error number, and the board's state is then not reported.
    if (const int error = sim->Reattach(*number)) {
        std::cerr << "varnel-cli: " << Printable(name) << ": " << SystemErrorText(error) << '\n';
        return kExitFailed;
    }
    // Read after the board is back, so the ids are those it has after power-up and not the ones
    // before.
    const auto descriptor = device->DeviceDescriptor();
    // A USB device descriptor holds the vendor id in bytes 8 and 9 and the product id in bytes 10
    // and 11, low byte first: 0x34 0x12 prints as 0x1234. Twelve bytes are the least that reach
    // index 11.
    const std::string ids = descriptor.size() >= 12 ? StrFormat("0x%04X:0x%04X", descriptor[8] | (descriptor[9] << 8),
                                                                descriptor[10] | (descriptor[11] << 8))
                                                    : std::string("no descriptor");
    const std::string firmware = device->RunningFirmware();
    // Held is asked first, so a held chip is reported as held even if a firmware name is known.
    std::cout << Printable(name) << ": powered up as " << ids << ", "
              << (device->IsHeld()   ? std::string("8051 held")
                  : firmware.empty() ? std::string("8051 running")
                                     : "8051 running " + Printable(firmware))
              << '\n';
    return kExitOk;
}

} // namespace varnel::cli
