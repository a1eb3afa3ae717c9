#pragma once

#include <cstddef>
#include <cstdint>

// Facts of the Vexa chip and of USB that the device, driver, simulator and firmware layers
// share: one definition each.
namespace varnel {

namespace chip {
// The chip's own vendor request: reads and writes internal memory and the 8051 reset register,
// served by the USB core whatever program runs.
inline constexpr std::uint8_t kChipRequest = 0xA0;
// The 8051 reset register in external data memory: 1 holds the CPU, 0 lets it run.
inline constexpr std::uint16_t kCpuResetRegister = 0x7F92;
// Internal program and data memory, the part of the address space the chip's request reaches.
inline constexpr std::uint32_t kInternalMemorySize = 0x2000;
// The first byte of an EEPROM image the chip boots from: 0xB0 gives only the device's ids,
// 0xB6 also code that is loaded into the 8051 at power-up. Any other first byte leaves the chip
// in its own default (and a board written with one powers up held).
inline constexpr std::uint8_t kBootTagIds = 0xB0;
inline constexpr std::uint8_t kBootTagCode = 0xB6;
} // namespace chip

// The vendor requests of our loader firmware (firmware/src), which programming downloads
// first: 0xA2 reads (IN) and writes (OUT) the boot EEPROM from the address in the value field;
// 0xA3 writes external 8051 memory. The index carries no meaning for it.
inline constexpr std::uint8_t kLoaderEepromRequest = 0xA2;
inline constexpr std::uint8_t kLoaderExternalRequest = 0xA3;
inline constexpr std::uint16_t kLoaderIndex = 0xBEEF;

namespace UsbDescriptorType {
inline constexpr std::uint8_t kDevice = 1;
inline constexpr std::uint8_t kConfiguration = 2;
inline constexpr std::uint8_t kString = 3;
inline constexpr std::uint8_t kInterface = 4;
inline constexpr std::uint8_t kEndpoint = 5;
} // namespace UsbDescriptorType

// Position of an endpoint address (number in bits 0-3, IN in bit 7) in a table of 32 endpoints:
// OUT endpoints 0-15, then IN endpoints 16-31.
constexpr std::size_t EndpointIndex(std::uint8_t address)
{
    return (address & 0x0F) + ((address & 0x80) ? 16 : 0);
}

} // namespace varnel
