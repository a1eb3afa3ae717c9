/*
 * Finds the card reader on the backend in use and gives its device number; only a simulated reader
 * is actually replugged here.
 */
#include "app/ReaderReattach.h"

#include "app/BackendChoice.h"

#include "sim/ReaderPreset.h"
#include "sim/SimBackend.h"
#include "usb/UsbBackend.h"

namespace varnel {

std::optional<unsigned> ReattachReader(const Backend& backend, const reader::ReaderSettings& settings)
{
    if (backend.usb) {
        for (const UsbPresentDevice& device : backend.usb->Devices())
            if (device.info.id == UsbId{settings.vendorId, settings.productId})
                return device.number;
        // A usb backend settles the answer: the simulated devices are not searched after it.
        return std::nullopt;
    }
    if (!backend.sim)
        return std::nullopt;
    for (unsigned n : backend.sim->DeviceNumbers()) {
        // A simulated reader is known by its preset name, so the ids in the settings play no part
        // here.
        if (backend.sim->Device(n)->PresetName() == sim::kReaderPresetName) {
            backend.sim->Reattach(n);
            return n;
        }
    }
    return std::nullopt;
}

} // namespace varnel
