#pragma once

#include "firmware/EepromSerial.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnel {

class CTolmView;
struct FirmwareImage;

// EEPROM images go to the loader in blocks of this size, as vendor request 0xA2 OUT with the
// EEPROM address in the request's 16-bit value.
inline constexpr std::size_t kEepromBlockSize = 4096;
// The largest image whose every address fits that value.
inline constexpr std::uintmax_t kMaxEepromImage = 0x10000;

// The loader that programming downloads: "extload.bix" in the folder of the image ("./" for a
// bare file name).
std::string LoaderBeside(const std::string& imagePath);

// The Load EEPROM command: asks for the image ("EEPROM Download") and programs it.
void OnIDC_EPROM_LD(CTolmView& view, FirmwareImage& image, const SerialSources& serial);

// Programs the chosen image into the boot EEPROM of the view's current device:
//  1. an image larger than 65536 bytes is refused with a warning before anything is changed or
//     sent (its addresses would wrap to 16 bits and overwrite the start of the EEPROM);
//  2. m_strLoaderFileName becomes the loader beside the image, which is downloaded;
//  3. the image is sent in 4096-byte blocks through the vendor request bar and the frame's
//     vendor buffer, the first block with fresh serial digits when it has the serial marker.
//     Each block is reported to the user interface as "block k of n" before it goes.
// Failing blocks are reported by the executor in the output view and programming goes on.
void ProgramEeprom(CTolmView& view, FirmwareImage& image, const std::string& imagePath, const SerialSources& serial);

} // namespace varnel
