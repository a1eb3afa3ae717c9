#pragma once

namespace varnel {

class UsbDevice;

// The bus a Vexa driver's devices come from: the simulated devices or real hardware. It is
// built with the driver it attaches its devices to (Arrive, Depart) and owned by that driver;
// the driver asks it the two things only the bus knows before it opens a device.
class DeviceBus {
public:
    virtual ~DeviceBus() = default;

    // Brings the driver's table in line with the bus now (a bus without arrival events).
    virtual void Refresh() {}
    // Whether this program may open the device, attached under a number now: 0, or an errno
    // value (EBUSY: another program holds it; EACCES: no permission; ENOENT: it just left).
    virtual int Claim(const UsbDevice& device) = 0;
};

} // namespace varnel
