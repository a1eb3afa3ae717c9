#include "app/ReaderReattach.h"

#include "sim/ReaderPreset.h"
#include "sim/SimBackend.h"

namespace varnel {

std::optional<unsigned> ReattachReader(DriverBackend& backend)
{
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
