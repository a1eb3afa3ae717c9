#include "sim/DeviceProfile.h"

#include "sim/ReaderPreset.h"
#include "sim/SimIds.h"

#include <array>

namespace varnel::sim {
namespace {

// The development board: two bulk endpoint pairs, an interrupt IN and an isochronous pair.
// Setting 1 trades the small isochronous packets for big ones, as a board would for streaming.
SimAltSetting BoardSetting(std::uint16_t isoPacket, std::uint16_t interruptPacket)
{
    return SimAltSetting{{
        {0x82, PipeType::kBulk, 64, 0},
        {0x02, PipeType::kBulk, 64, 0},
        {0x84, PipeType::kBulk, 64, 0},
        {0x04, PipeType::kBulk, 64, 0},
        {0x81, PipeType::kInterrupt, interruptPacket, 10},
        {0x88, PipeType::kIsochronous, isoPacket, 1},
        {0x08, PipeType::kIsochronous, isoPacket, 1},
    }};
}

DeviceProfile MakeBoard()
{
    DeviceProfile p;
    p.presetName = "board";
    p.identity.vendorId = kVendorId;
    p.identity.productId = kBoardProductId;
    p.identity.strings = {"Varnel Labs", "Vexa Development Board", ""};
    p.identity.altSettings = {BoardSetting(16, 16), BoardSetting(512, 64)};
    return p;
}

DeviceProfile MakeCableEnd()
{
    DeviceProfile p = MakeBoard();
    p.presetName = "cable";
    p.identity.productId = kCableProductId;
    p.identity.strings[1] = "Vexa-Link Cable End";
    p.cableEnd = true;
    return p;
}

// A cable end whose chip never takes the cable-test firmware's identity.
DeviceProfile MakeStuckCableEnd()
{
    DeviceProfile p = MakeCableEnd();
    p.presetName = "cable-norenum";
    p.firmwareKeepsIdentity = true;
    return p;
}

// New presets go here.
const std::array<DeviceProfile, 4>& Presets()
{
    static const std::array<DeviceProfile, 4> presets{MakeBoard(), MakeCableEnd(), MakeStuckCableEnd(),
                                                      MakeCardReader()};
    return presets;
}

} // namespace

const DeviceProfile* FindPreset(std::string_view name)
{
    for (const DeviceProfile& p : Presets())
        if (p.presetName == name)
            return &p;
    return nullptr;
}

std::vector<std::string> PresetNames()
{
    std::vector<std::string> names;
    for (const DeviceProfile& p : Presets())
        names.push_back(p.presetName);
    return names;
}

} // namespace varnel::sim
