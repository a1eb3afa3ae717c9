#pragma once

#include "driver/VexaDriver.h"

#include <memory>
#include <string>
#include <vector>

namespace varnel {

class LibusbBus;
class SimBus;
class VexaDriver;

// Which driver backend a program runs on, as its command line and environment chose it.
struct BackendChoice {
    std::string backend = "sim"; // "sim" or "usb"
    std::string simPresets = "board";
    std::string simStateDir;
    // The machine root a simulated card reader takes its driver binding from.
    std::string machineRoot;
    // Ids ("VVVV:PPPP") that count as Vexa devices on the usb backend, beside the configured list.
    std::vector<std::string> deviceIds;
    // A file that receives every USB request the driver makes (pcap, link type 220); empty: none.
    std::string capturePath;
    // A FIFO whose lines plug and unplug simulated devices while the program runs; empty: none.
    std::string simControl;
};

// The machine root folder a --machine-root option names; empty: the per-user default.
std::string MachineRootOrDefault(const std::string& dir);

// The backend named by VARNEL_BACKEND, else "sim".
std::string DefaultBackendName();

// The backend a program runs on, as the choice at start made it: the Vexa driver that device
// names lead to, and the bus that driver owns, by its kind (one of 'sim' and 'usb' is set).
struct Backend {
    std::shared_ptr<VexaDriver> driver;
    // The simulated devices and their controls; null on real hardware.
    std::shared_ptr<SimBus> sim;
    // Real hardware through libusb: where each device sits, arrivals, kernel drivers; null on
    // the simulator.
    std::shared_ptr<LibusbBus> usb;

    explicit operator bool() const { return driver != nullptr; }
};

// The backend of a driver over one of the buses, for code that makes its own (tests, tools).
Backend BackendOf(const DriverOver<SimBus>& sim);
Backend BackendOf(const DriverOver<LibusbBus>& usb);

// Builds the chosen backend; empty with a reason in 'error' when it cannot be had (an unknown
// name, a bad preset list, a state folder that cannot be made, a malformed device id, a capture
// file that cannot be written).
Backend MakeBackend(const BackendChoice& choice, std::string& error);

// Every device name leads to this backend's driver from now on (InstallDriverBackend), and the
// parts of a program that need its bus find it here; an empty one removes it.
void InstallBackend(const Backend& backend);
Backend InstalledBackend();

} // namespace varnel
