/*
 * Words the outcome of EEPROM programming, first from the block counts, then from reading the
 * EEPROM back against the image file.
 */
#include "firmware_ops/EepromResult.h"

#include "firmware_ops/EepromVerify.h"
#include "panel/AppContext.h"
#include "panel/view/TolmView.h"
#include "platform/StrFormat.h"

namespace varnel {

std::string ProgrammingResultText(std::size_t blocks, std::size_t failed)
{
    if (failed > 0)
        return StrFormat("EEPROM: %zu of %zu blocks failed", failed, blocks);
    if (blocks == 1)
        return "EEPROM: 1 block written";
    return StrFormat("EEPROM: %zu blocks written", blocks);
}

std::string VerifyAfterProgramming(CTolmView& view, const std::string& imagePath)
{
    const EepromVerifyResult result = VerifyEeprom(view, imagePath);
    if (result.status == EepromVerifyStatus::Match)
        return "EEPROM verified";
    // Only a difference is worded here; an offset of 0x1F reads "0x001f".
    const std::string text = result.status == EepromVerifyStatus::Differs
                                 ? StrFormat("EEPROM differs from the image at 0x%04zx", result.offset)
                                 : VerifyText(result);
    // The period and newline belong to the warning alone, since the caller joins the returned text
    // into its result line.
    view.App().WarnUser("%s.\n", text.c_str());
    return text;
}

} // namespace varnel
