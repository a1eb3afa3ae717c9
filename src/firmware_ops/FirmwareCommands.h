#pragma once

#include "firmware/EepromSerial.h"

namespace varnel {

class CTolmView;
struct FirmwareImage;

// Gives a control panel view its firmware commands: Corvid Download (32859), Load Monitor
// (32834), Load EEPROM (32851) and the Vexa Bulk Loop Test (32839), all working on the application's firmware image, which
// must outlive the view. The serial sources are for tests; the default is the real clock.
void AttachFirmwareCommands(CTolmView& view, FirmwareImage& image, SerialSources serial = DefaultSerialSources());

} // namespace varnel
