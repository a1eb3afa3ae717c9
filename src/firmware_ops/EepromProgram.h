#pragma once

#include "firmware/EepromLayout.h"
#include "firmware/EepromSerial.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnel {

class CTolmView;
struct FirmwareImage;

// The Load EEPROM command: asks for the image ("EEPROM Download") and programs it.
void OnIDC_EPROM_LD(CTolmView& view, FirmwareImage& image, const SerialSources& serial);

// Programs the chosen image into the boot EEPROM of the view's current device:
//  1. an image larger than 65536 bytes is refused with a warning before anything is changed or
//     sent (its addresses would wrap to 16 bits and overwrite the start of the EEPROM);
//  2. m_strLoaderFileName becomes the loader beside the image, which is downloaded; a loader
//     that cannot be opened is named in one warning and nothing is sent;
//  3. the image is sent in 4096-byte blocks through the vendor request bar and the frame's
//     vendor buffer, the first block with fresh serial digits when it has the serial marker.
//     Each block is reported to the user interface as "block k of n" before it goes.
// Failing blocks are reported by the executor in the output view and programming goes on.
void ProgramEeprom(CTolmView& view, FirmwareImage& image, const std::string& imagePath, const SerialSources& serial);

} // namespace varnel
