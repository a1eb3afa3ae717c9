#include "sim/ReaderPreset.h"

#include "sim/SimIds.h"

namespace varnel::sim {

DeviceProfile MakeCardReader()
{
    DeviceProfile p;
    p.presetName = kReaderPresetName;
    p.identity.vendorId = kVendorId;
    p.identity.productId = kReaderProductId;
    p.identity.strings = {"Tolvane", "Lumicarta CRX-77", ""};
    // A mass-storage reader's endpoints: bulk IN and OUT for commands and data, interrupt IN.
    constexpr std::uint32_t kBulk = 2;
    constexpr std::uint32_t kInterrupt = 3;
    p.identity.altSettings = {SimAltSetting{{{0x82, kBulk, 64, 0}, {0x02, kBulk, 64, 0}, {0x81, kInterrupt, 2, 10}}}};
    return p;
}

} // namespace varnel::sim
