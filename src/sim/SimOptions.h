#pragma once

#include <string>

namespace varnel {

// How the simulated backend is set up (from --sim and --sim-state, or by a test).
struct SimOptions {
    // Comma list of presets; "PRESET@N" places a device at number N.
    std::string presets = "board";
    // Folder that keeps each device's EEPROM across runs; empty keeps it in memory only.
    std::string stateDir;
    // Serial EEPROM writes take as long as on a real part; tests switch this off.
    bool realisticTiming = true;
    // The machine root whose driver binding decides whether a card reader opens as "Vexa-N";
    // empty: no driver store, so a reader never opens.
    std::string machineRoot = {};
    // Keep the I/O controls the driver carries out for each device (SimDevice::RequestLog), for
    // tests that check them. The programs have no use for them and leave this off.
    bool recordRequests = true;
    // A control (FIFO) whose lines plug and unplug devices while the program runs; empty: none.
    std::string control = {};
};

} // namespace varnel
