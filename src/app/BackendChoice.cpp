#include "app/BackendChoice.h"

#include "app/UsbHardware.h"
#include "driver/UsbCapture.h"
#include "platform/MachineRoot.h"
#include "sim/SimBackend.h"

#include <cstdlib>

namespace varnel {

std::string MachineRootOrDefault(const std::string& dir)
{
    return dir.empty() ? MachineRoot::DefaultDir() : dir;
}

std::string DefaultBackendName()
{
    const char* env = std::getenv("VARNEL_BACKEND");
    return env && *env ? std::string(env) : std::string("sim");
}

namespace {

std::shared_ptr<VexaDriver> MakeChosenDriver(const BackendChoice& choice, std::string& error)
{
    if (choice.backend == "usb" && !choice.simControl.empty()) {
        error = "--sim-control plugs simulated devices: it needs the sim backend";
        return nullptr;
    }
    if (choice.backend == "usb")
        return MakeHardwareBackend(choice.deviceIds, error);
    if (choice.backend != "sim") {
        error = "unknown backend \"" + choice.backend + "\" (sim or usb)";
        return nullptr;
    }
    SimOptions simOptions;
    simOptions.presets = choice.simPresets;
    simOptions.stateDir = choice.simStateDir;
    simOptions.machineRoot = choice.machineRoot;
    simOptions.recordRequests = false;
    simOptions.control = choice.simControl;
    return MakeSimBackend(simOptions, error);
}

} // namespace

std::shared_ptr<DriverBackend> MakeDriverBackend(const BackendChoice& choice, std::string& error)
{
    // The capture file first: one that cannot be written stops the program before any request.
    std::shared_ptr<UsbCapture> capture;
    if (!choice.capturePath.empty()) {
        capture = UsbCapture::Create(choice.capturePath, error);
        if (!capture)
            return nullptr;
    }
    auto driver = MakeChosenDriver(choice, error);
    if (driver && capture)
        driver->SetCapture(std::move(capture));
    return driver;
}

} // namespace varnel
