#pragma once

#include "platform/MachineRoot.h"

#include <cstdint>

namespace varnel {
class SimDevice;
}

namespace varnel::sim {

// The part of the operating system that binds a plugged-in card reader to a driver, played
// on the machine root: the reader's enumeration keys, its class instances and the installed
// driver and INF files decide.
enum class ReaderDriver { None, MassStorage, Vexa };

struct ReaderUsbIds {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

// The driver the reader has as the machine root stands, nothing written: a reader the
// registry already knows (its USB node's "Service") keeps that driver; one it does not know
// gets the Vexa driver when it and its INF file are installed, else its own drivers when they
// are. A driver whose files are gone leaves it without one.
ReaderDriver CurrentReaderDriver(const MachineRoot& root, ReaderUsbIds ids);

// Hardware detection at plug-in: CurrentReaderDriver, and for a reader the registry did not
// know yet, its enumeration keys and class instances (at the lowest free numbers) as the
// driver's INF file installs them.
ReaderDriver DetectReader(const MachineRoot& root, ReaderUsbIds ids);

// Makes the device reachable as "Vexa-N" exactly while the Vexa driver has it; 'detect' runs
// the plug-in detection (the reader was just attached), otherwise the binding is only read.
void ApplyReaderBinding(SimDevice& device, const MachineRoot& root, bool detect);

} // namespace varnel::sim
