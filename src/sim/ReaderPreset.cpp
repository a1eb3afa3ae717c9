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
    p.identity.altSettings = {SimAltSetting{
        {{0x82, PipeType::kBulk, 64, 0}, {0x02, PipeType::kBulk, 64, 0}, {0x81, PipeType::kInterrupt, 2, 10}}}};
    return p;
}

} // namespace varnel::sim
