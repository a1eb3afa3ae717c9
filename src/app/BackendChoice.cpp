#include "app/BackendChoice.h"

#include "app/UsbHardware.h"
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

std::shared_ptr<DriverBackend> MakeDriverBackend(const BackendChoice& choice, std::string& error)
{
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
    return MakeSimBackend(simOptions, error);
}

} // namespace varnel
