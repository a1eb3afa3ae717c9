/*
 * Turns a program's backend choice into a driver with its bus, and holds the one installed for the
 * whole process. MakeBackend opens the capture file, lets MakeChosenBackend build the simulator or
 * the hardware backend, and then gives the capture to the driver. A failing step yields an empty
 * Backend, which tests false. InstallBackend publishes the result and InstalledBackend hands it
 * out, both under one mutex.
 */
#include "app/BackendChoice.h"

#include "app/UsbHardware.h"
#include "driver/UsbCapture.h"
#include "platform/DriverApi.h"
#include "platform/MachineRoot.h"
#include "sim/SimBackend.h"
#include "usb/UsbBackend.h"

#include <cstdlib>
#include <mutex>

namespace varnel {

std::string MachineRootOrDefault(const std::string& dir)
{
    return dir.empty() ? MachineRoot::DefaultDir() : dir;
}

std::string DefaultBackendName()
{
    const char* env = std::getenv("VARNEL_BACKEND");
    // A variable that is set but empty counts as not set.
    return env && *env ? std::string(env) : std::string("sim");
}

namespace {

std::mutex installedMutex;
Backend installed; // guarded by installedMutex

Backend MakeChosenBackend(const BackendChoice& choice, std::string& error)
{
    if (choice.backend == "usb" && !choice.simControl.empty()) {
        error = "--sim-control plugs simulated devices: it needs the sim backend";
        return {};
    }
    if (choice.backend == "usb") {
        return BackendOf(MakeHardwareBackend(choice.deviceIds, error));
    }
    if (choice.backend != "sim") {
        error = "unknown backend \"" + choice.backend + "\" (sim or usb)";
        return {};
    }
    SimOptions simOptions;
    simOptions.presets = choice.simPresets;
    simOptions.stateDir = choice.simStateDir;
    simOptions.machineRoot = choice.machineRoot;
    simOptions.recordRequests = false;
    simOptions.control = choice.simControl;
    return BackendOf(MakeSimBackend(simOptions, error));
}

} // namespace

Backend BackendOf(const DriverOver<SimBus>& sim)
{
    // The values follow the member order of Backend: driver, sim, usb.
    return {sim.driver, sim.bus, nullptr};
}

Backend BackendOf(const DriverOver<LibusbBus>& usb)
{
    return {usb.driver, nullptr, usb.bus};
}

Backend MakeBackend(const BackendChoice& choice, std::string& error)
{
    // The capture file first: one that cannot be written stops the program before any request.
    std::shared_ptr<UsbCapture> capture;
    if (!choice.capturePath.empty()) {
        capture = UsbCapture::Create(choice.capturePath, error);
        if (!capture)
            return {};
    }
    Backend backend = MakeChosenBackend(choice, error);
    // The capture is attached before the caller receives the driver, so requests the caller makes
    // are recorded from the first one.
    if (backend && capture)
        backend.driver->SetCapture(std::move(capture));
    return backend;
}

void InstallBackend(const Backend& backend)
{
    InstallDriverBackend(backend.driver);
    std::lock_guard lock(installedMutex);
    installed = backend;
}

Backend InstalledBackend()
{
    std::lock_guard lock(installedMutex);
    // The copy is made under the lock and shares ownership, so its driver and bus outlive a later
    // InstallBackend.
    return installed;
}

} // namespace varnel
