#pragma once

#include "sim/vexa/I2cEeprom.h"

#include <cstdint>
#include <span>
#include <string>

namespace varnel::vexa {

// What the chip's boot loader found in the boot EEPROM at power-up.
struct BootOutcome {
    enum class Kind {
        None,      // no boot tag: the chip keeps its own identity
        Ids,       // 0xB0: the header's ids
        Code,      // 0xB6: the header's ids, and the records loaded; the 8051 starts at 'start'
        Malformed, // 0xB6 with a fault: 'problem' at 'offset'; the 8051 stays held
    };
    Kind kind = Kind::None;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t releaseBcd = 0;
    std::uint16_t start = 0;
    std::size_t records = 0; // load records, the end record not counted
    std::string problem;
    std::size_t offset = 0;
};

// The chip's boot loader: reads the boot EEPROM over the I2C bus from address 0, at the bus's
// speed ('now' is the time in machine cycles and moves on with every byte), and for a code
// image (0xB6) writes each load record into 'memory' (the 64 KB space). The image:
// tag, vendor, product, release (little-endian), a reserved byte, then records of address
// (2), length (2) and data, ended by a record of length 0 whose address is where the 8051
// starts. A record that runs past the memory or onto the USB block's registers, past the
// end of the part, or an image with no end record is malformed.
BootOutcome RunBootLoader(I2cEeprom& eeprom, std::span<std::uint8_t> memory, std::uint64_t& now);

} // namespace varnel::vexa
