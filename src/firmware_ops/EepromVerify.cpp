// Reading a programmed EEPROM back through the loader and comparing it with its image.
#include "firmware_ops/EepromVerify.h"

#include "firmware_ops/InputFile.h"
#include "firmware_ops/PanelPort.h"
#include "jobs/EepromVerifyJob.h"
#include "panel/view/TolmView.h"
#include "platform/StrFormat.h"

namespace varnel {

// Downloads no loader itself: the reads rely on one already running in the chip, as it is when
// ProgramEeprom leads here.
EepromVerifyResult VerifyEeprom(CTolmView& view, const std::string& imagePath)
{
    InputFile file = OpenInputFile(view.App(), imagePath);
    // A file that cannot be opened and one that cannot be read both leave this empty and end as
    // ImageUnreadable.
    const auto image = file ? ReadEepromImage(file.get()) : std::nullopt;
    file.reset();
    if (!image)
        return {EepromVerifyStatus::ImageUnreadable};
    // With 65536 bytes the last address is 0xFFFF, the highest that 16 bits hold; one byte more
    // would wrap to 0.
    if (image->size() > kMaxEepromImage)
        return {EepromVerifyStatus::ImageTooLarge};

    PanelPort port(view);
    const EepromJobResult read = EepromVerifyJob{*image, false, {}}.Run(port);
    switch (read.failedAt) {
    case EepromStep::VerifyRead: return {EepromVerifyStatus::ReadFailed, read.address};
    case EepromStep::VerifyDiffers: return {EepromVerifyStatus::Differs, read.address};
    default: return {EepromVerifyStatus::Match};
    }
}

std::string VerifyText(const EepromVerifyResult& result)
{
    switch (result.status) {
    case EepromVerifyStatus::Match: return "Verify: OK";
    // The offset is padded to four lower-case hex digits: 0x1A0 reads "0x01a0".
    case EepromVerifyStatus::Differs: return StrFormat("Verify: first difference at 0x%04zx", result.offset);
    case EepromVerifyStatus::ImageUnreadable: return "Verify: the image file cannot be read";
    case EepromVerifyStatus::ImageTooLarge: return "Verify: the image is larger than 65536 bytes";
    case EepromVerifyStatus::ReadFailed:
        return StrFormat("Verify: the EEPROM could not be read at 0x%04zx", result.offset);
    }
    // Reached only by a value outside the enumerators, as each case above returns.
    return "Verify: ?";
}

} // namespace varnel
