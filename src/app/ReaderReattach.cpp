#include "app/ReaderReattach.h"

#include "sim/ReaderPreset.h"
#include "sim/SimBackend.h"
#include "usb/UsbBackend.h"

namespace varnel {

std::optional<unsigned> ReattachReader(DriverBackend& backend, const reader::ReaderSettings& settings)
{
    if (auto* usb = dynamic_cast<UsbBackend*>(&backend)) {
        for (const UsbPresentDevice& device : usb->Devices())
            if (device.info.id == UsbId{settings.vendorId, settings.productId})
                return device.number;
        return std::nullopt;
    }
    auto* sim = dynamic_cast<SimBackend*>(&backend);
    if (!sim)
        return std::nullopt;
    for (unsigned n : sim->DeviceNumbers()) {
        if (sim->Device(n)->PresetName() == sim::kReaderPresetName) {
            sim->Reattach(n);
            return n;
        }
    }
    return std::nullopt;
}

} // namespace varnel
