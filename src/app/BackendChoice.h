#pragma once

#include <memory>
#include <string>
#include <vector>

namespace varnel {

class DriverBackend;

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

// Builds the chosen backend; null with a reason in 'error' when it cannot be had (an unknown
// name, a bad preset list, a state folder that cannot be made, a malformed device id, a capture
// file that cannot be written).
std::shared_ptr<DriverBackend> MakeDriverBackend(const BackendChoice& choice, std::string& error);

} // namespace varnel
