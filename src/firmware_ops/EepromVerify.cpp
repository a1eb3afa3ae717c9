// Reading a programmed EEPROM back through the loader and comparing it with its image.
#include "firmware_ops/EepromVerify.h"

#include "firmware_ops/EepromWatch.h"
#include "firmware_ops/InputFile.h"
#include "firmware_ops/VendorBar.h"
#include "panel/AppContext.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmView.h"
#include "platform/StrFormat.h"

#include <vector>

namespace varnel {

EepromVerifyResult VerifyEeprom(CTolmView& view, const std::string& imagePath)
{
    InputFile file = OpenInputFile(view.App(), imagePath);
    const auto image = file ? ReadEepromImage(file.get()) : std::nullopt;
    file.reset();
    if (!image)
        return {EepromVerifyStatus::ImageUnreadable};
    if (image->size() > kMaxEepromImage)
        return {EepromVerifyStatus::ImageTooLarge};

    CTolmFrame& frame = view.Frame();
    EepromWatch watch(view.App(), frame, 1);
    std::vector<std::uint8_t> eeprom;
    eeprom.reserve(image->size());
    for (const EepromBlock& block : EepromBlocks(image->size())) {
        const LoaderRequest read = EepromReadRequest(block);
        const std::string value = StrFormat("0x%4x", static_cast<unsigned>(read.value));
        const std::string count = StrFormat("%4d", static_cast<int>(read.length));
        WriteVendorBar(frame, {StrFormat("0x%X", static_cast<unsigned>(read.request)), value, count, kDirectionIn});
        view.SendOp(Op::VendorRequest);
        // The finished request has copied the bytes it received into the vendor buffer.
        if (!watch.Take())
            return {EepromVerifyStatus::ReadFailed, block.address};
        const auto bytes = frame.VendorBuffer().first(block.length);
        eeprom.insert(eeprom.end(), bytes.begin(), bytes.end());
    }
    if (const auto difference = FirstEepromDifference(*image, eeprom))
        return {EepromVerifyStatus::Differs, *difference};
    return {EepromVerifyStatus::Match};
}

std::string VerifyText(const EepromVerifyResult& result)
{
    switch (result.status) {
    case EepromVerifyStatus::Match: return "Verify: OK";
    case EepromVerifyStatus::Differs: return StrFormat("Verify: first difference at 0x%04zx", result.offset);
    case EepromVerifyStatus::ImageUnreadable: return "Verify: the image file cannot be read";
    case EepromVerifyStatus::ImageTooLarge: return "Verify: the image is larger than 65536 bytes";
    case EepromVerifyStatus::ReadFailed:
        return StrFormat("Verify: the EEPROM could not be read at 0x%04zx", result.offset);
    }
    return "Verify: ?";
}

} // namespace varnel
