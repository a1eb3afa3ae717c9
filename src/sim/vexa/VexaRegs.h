/*
 * Holds the addresses and bit masks shared by the simulated USB block, which decodes the program's
 * MOVX accesses, and the EEPROM's control register. The addresses written out here lie between
 * kWindowFirst and kWindowLast, the range the block maps into the core. Several registers act
 * differently on reading and writing, so a new one may need a case in both decoders.
 */
#pragma once

#include "platform/ChipFacts.h"

#include <cstdint>

// The Vexa USB block's registers in external data memory, as firmware/src/vexa-regs.inc
// gives them to our firmware.
namespace varnel::vexa {

inline constexpr std::uint16_t kWindowFirst = 0x7E00; // the block answers MOVX from here
inline constexpr std::uint16_t kWindowLast = 0x7FFF;

inline constexpr std::uint16_t kEp2OutBuf = 0x7E00;
inline constexpr std::uint16_t kEp2InBuf = 0x7E40;
inline constexpr std::uint16_t kEp0Buf = 0x7F00;
inline constexpr std::size_t kPacketSize = 64; // endpoints 0 and 2

inline constexpr std::uint16_t kI2cCs = 0x7F60;
inline constexpr std::uint16_t kI2cDat = 0x7F61;
inline constexpr std::uint16_t kSetupDat = 0x7F68; // 8 bytes
inline constexpr std::uint16_t kUsbEvt = 0x7F70;
inline constexpr std::uint16_t kEp0Cs = 0x7F71;
// Writing a count hands endpoint 0's buffer to the host.
inline constexpr std::uint16_t kEp0InBc = 0x7F72;
inline constexpr std::uint16_t kEp0OutBc = 0x7F73;
// Reads as the packet's length; writing any value frees the buffer for the next packet.
inline constexpr std::uint16_t kEp2OutBc = 0x7F74;
inline constexpr std::uint16_t kEp2InBc = 0x7F75;
inline constexpr std::uint16_t kUsbCtl = 0x7F76;
inline constexpr std::uint16_t kLinkCs = 0x7F78;
inline constexpr std::uint16_t kLinkDat = 0x7F79;
inline constexpr std::uint16_t kDescTabH = 0x7F7A;
inline constexpr std::uint16_t kDescTabL = 0x7F7B;
inline constexpr std::uint16_t kCpuReset = chip::kCpuResetRegister;

namespace Event {
// These bits are raised by the block and cleared by writing ones to kUsbEvt.
inline constexpr std::uint8_t kSetup = 0x01;
inline constexpr std::uint8_t kEp0Out = 0x02;
inline constexpr std::uint8_t kEp0In = 0x04;
inline constexpr std::uint8_t kEp2Out = 0x08;
inline constexpr std::uint8_t kEp2In = 0x10;
inline constexpr std::uint8_t kReset = 0x80;
} // namespace Event

inline constexpr std::uint8_t kEp0Stall = 0x01;
inline constexpr std::uint8_t kEp0Done = 0x02;
inline constexpr std::uint8_t kUsbDiscon = 0x01;
inline constexpr std::uint8_t kUsbRenum = 0x02;

namespace I2c {
inline constexpr std::uint8_t kDone = 0x01;
inline constexpr std::uint8_t kAck = 0x02;
inline constexpr std::uint8_t kRead = 0x10;
// Counts only together with kRead.
inline constexpr std::uint8_t kLastRead = 0x20;
inline constexpr std::uint8_t kStop = 0x40;
inline constexpr std::uint8_t kStart = 0x80;
} // namespace I2c

inline constexpr std::uint8_t kLinkRxReady = 0x01;
inline constexpr std::uint8_t kLinkTxReady = 0x02;

} // namespace varnel::vexa
