// Reading a programmed EEPROM back through the loader and comparing it with its image.
#include "firmware_ops/EepromVerify.h"

#include "firmware/EepromSerial.h"
#include "firmware_ops/EepromProgram.h"
#include "firmware_ops/EepromWatch.h"
#include "firmware_ops/InputFile.h"
#include "firmware_ops/VendorBar.h"
#include "panel/AppContext.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmView.h"
#include "platform/StrFormat.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace varnel {
namespace {

std::optional<std::vector<std::uint8_t>> ReadImage(AppContext& app, const std::string& path)
{
    InputFile file = OpenInputFile(app, path);
    if (!file)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    // One byte past the limit is enough to know the image is too large.
    while (bytes.size() <= kMaxEepromImage) {
        const std::size_t at = bytes.size();
        bytes.resize(at + kEepromBlockSize);
        const std::size_t read = std::fread(bytes.data() + at, 1, kEepromBlockSize, file.get());
        bytes.resize(at + read);
        if (read == 0)
            break;
    }
    if (std::ferror(file.get()))
        return std::nullopt;
    return bytes;
}

} // namespace

std::optional<std::size_t> FirstEepromDifference(std::span<const std::uint8_t> image,
                                                 std::span<const std::uint8_t> eeprom)
{
    const bool freshSerial = HasSerialMarker(image);
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (freshSerial && IsSerialDigitByte(i))
            continue;
        if (i >= eeprom.size() || image[i] != eeprom[i])
            return i;
    }
    return std::nullopt;
}

EepromVerifyResult VerifyEeprom(CTolmView& view, const std::string& imagePath)
{
    const auto image = ReadImage(view.App(), imagePath);
    if (!image)
        return {EepromVerifyStatus::ImageUnreadable};
    if (image->size() > kMaxEepromImage)
        return {EepromVerifyStatus::ImageTooLarge};

    CTolmFrame& frame = view.Frame();
    EepromWatch watch(view.App(), frame, 1);
    std::vector<std::uint8_t> eeprom;
    eeprom.reserve(image->size());
    for (std::size_t address = 0; address < image->size(); address += kEepromBlockSize) {
        const std::size_t length = std::min(kEepromBlockSize, image->size() - address);
        const std::string value = StrFormat("0x%4x", static_cast<unsigned>(address));
        const std::string count = StrFormat("%4d", static_cast<int>(length));
        WriteVendorBar(frame, {"0xA2", value, count, kDirectionIn});
        view.SendOp(Op::VendorRequest);
        // The finished request has copied the bytes it received into the vendor buffer.
        if (!watch.Take())
            return {EepromVerifyStatus::ReadFailed, address};
        const auto block = frame.VendorBuffer().first(length);
        eeprom.insert(eeprom.end(), block.begin(), block.end());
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
