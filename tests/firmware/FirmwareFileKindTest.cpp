/*
 * Checks how a path is sorted into Intel HEX, raw image or neither.
 */
#include "firmware/FirmwareFileKind.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>
#include <vector>

namespace varnel {
namespace {

TEST(FirmwareFileKindTest, KindComesFromTheWholePath)
{
    // Case is ignored, the extension may stand anywhere in the path, and .hex wins over .bix:
    // old.hex/loader.bix counts as HEX because of its folder. The dot is required, so a bare "hex"
    // matches nothing.
    const std::vector<std::pair<std::string_view, FirmwareFileKind>> table = {
        {"FW.HEX", FirmwareFileKind::IntelHex},
        {"/opt/fw/bulkloop.hex", FirmwareFileKind::IntelHex},
        {"/home/u/old.hex/loader.bix", FirmwareFileKind::IntelHex},
        {"/home/u/Target/Monitor/fw.bix", FirmwareFileKind::RawImage},
        {"ExtLoad.BIX", FirmwareFileKind::RawImage},
        {"image.bix.bak", FirmwareFileKind::RawImage},
        {"image.bin", FirmwareFileKind::Neither},
        {"hex", FirmwareFileKind::Neither},
        {"", FirmwareFileKind::Neither},
    };
    for (const auto& [path, kind] : table)
        EXPECT_EQ(FirmwareFileKindOf(path), kind) << path;
}

} // namespace
} // namespace varnel
