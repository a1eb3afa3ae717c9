#pragma once

#include "firmware/EepromLayout.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace varnel {

class CTolmView;

enum class EepromVerifyStatus {
    Match,
    Differs,         // offset: the first EEPROM address that differs from the image
    ImageUnreadable, // the image file cannot be read
    ImageTooLarge,   // larger than the 64 KB a request's address reaches
    ReadFailed,      // offset: the address of the block whose read failed or did not finish in time
};

struct EepromVerifyResult {
    EepromVerifyStatus status = EepromVerifyStatus::Match;
    std::size_t offset = 0;
};

// Reads the boot EEPROM of the view's current device back through the running loader (the
// verify job over the panel's port: vendor request 0xA2 IN, blocks of up to 4096 bytes into the
// frame's vendor buffer, each sent with SendOp) and compares it with the image file, its fresh
// serial digits left out. The loader must run: verify right after Load
// EEPROM. Leaves "1 IN" selected in the vendor bar.
EepromVerifyResult VerifyEeprom(CTolmView& view, const std::string& imagePath);

// "Verify: OK", "Verify: first difference at 0x%04x", or a line naming what went wrong.
std::string VerifyText(const EepromVerifyResult& result);
// What stands for the verify when an exit signal came while the image was written.
inline constexpr const char* kVerifySkippedText = "verify skipped: the program was told to exit";

} // namespace varnel
