#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace varnel {

class CTolmView;
struct FirmwareImage;

// Who a development cable's end is: the ids its EEPROM header names (the chip maker's vendor id
// and the cable's product id) and the product id it reports once the cable-test firmware runs.
// Our defaults are ids from the open test range that our cable and its firmware use.
struct CableIdentity {
    std::uint16_t vendorId = 0x1209;
    std::uint16_t productId = 0x0002;
    std::uint16_t firmwareProductId = 0x0003;
};

// The seven-byte header as the vendor bar's "Hex Bytes" field takes it: "B0 09 12 02 00 01 00".
std::string CableHeaderText(const CableIdentity& identity);

// The panel operations that the cable test drives, as a user would on the bars:
//
// Downloads the loader, writes the identity header into the boot EEPROM at address 0 (vendor
// request 0xA2 OUT), waits `settle`, reads seven bytes back (0xA2 IN) and compares them as text.
// Passes only when both requests succeeded and the text is the header's.
bool CheckCableEeprom(CTolmView& view, FirmwareImage& image, const CableIdentity& identity,
                      std::chrono::milliseconds settle);
// Downloads the cable-test firmware (m_strCableFwFileName).
void LoadCableFirmware(CTolmView& view, FirmwareImage& image);
// Selects entry 0 or 1 of the bulk pipe list and sends "Bulk Byte Transfer" with the length
// field as it stands; true when the transfer finished with success.
bool SendBulkOnEntry(CTolmView& view, int entry);

} // namespace varnel
