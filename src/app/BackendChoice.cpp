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

bool TakeBackendOption(const std::vector<std::string>& args, std::size_t& i, BackendChoice& choice, std::string& error)
{
    const std::string& arg = args[i];
    if (arg == "--device-id") {
        if (i + 1 >= args.size()) {
            error = arg + " needs a value";
            return true;
        }
        choice.deviceIds.push_back(args[++i]);
        error = DeviceIdOptionError(choice.deviceIds.back());
        return true;
    }
    std::string* target = nullptr;
    if (arg == "--sim")
        target = &choice.simPresets;
    else if (arg == "--sim-state")
        target = &choice.simStateDir;
    else if (arg == "--backend")
        target = &choice.backend;
    else if (arg == "--machine-root")
        target = &choice.machineRoot;
    else
        return false;
    if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return true;
    }
    *target = args[++i];
    if (arg == "--sim")
        choice.backend = "sim";
    return true;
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
