#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace varnel {

// I/O control codes of the Vexa driver (device type 0x22).
namespace IoctlCode {
inline constexpr std::uint32_t PipeInfo = 0x222000;
inline constexpr std::uint32_t DeviceDescriptor = 0x222004;
inline constexpr std::uint32_t ConfigDescriptor = 0x222008;
inline constexpr std::uint32_t ShortVendorRequest = 0x222014;
inline constexpr std::uint32_t ResetPort = 0x222031;
inline constexpr std::uint32_t ResetPipe = 0x222035;
inline constexpr std::uint32_t AbortPipe = 0x22203D;
inline constexpr std::uint32_t SetInterface = 0x222040;
inline constexpr std::uint32_t StringDescriptor = 0x222044;
inline constexpr std::uint32_t BulkRead = 0x22204E;
inline constexpr std::uint32_t BulkWrite = 0x222051;
inline constexpr std::uint32_t FrameNumber = 0x222054;
inline constexpr std::uint32_t VendorOrClassRequest = 0x222059;
inline constexpr std::uint32_t LastUrbStatus = 0x22205C;
inline constexpr std::uint32_t IsoRead = 0x222066;
inline constexpr std::uint32_t IsoWrite = 0x222069;
inline constexpr std::uint32_t Download = 0x22206D;
} // namespace IoctlCode

inline constexpr std::uint32_t kPipeInfoSize = 1024;
inline constexpr std::uint32_t kDeviceDescriptorSize = 18;

// Input of 0x222059: a control transfer on the default pipe; the data stage is the output buffer.
struct ControlTransferRecord {
    static constexpr std::size_t kSize = 10;
    std::uint8_t direction = 0;   // 0 host to device, 1 device to host
    std::uint8_t requestType = 2; // vendor
    std::uint8_t recipient = 0;   // device
    std::uint8_t reserved = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;

    std::array<std::uint8_t, kSize> Encode() const;
    static std::optional<ControlTransferRecord> Decode(std::span<const std::uint8_t> bytes);
};

// Input of 0x222014: a vendor request with one data byte.
struct ShortVendorRecord {
    static constexpr std::size_t kSize = 10;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
    std::uint8_t direction = 0;
    std::uint8_t data = 0;

    std::array<std::uint8_t, kSize> Encode() const;
    static std::optional<ShortVendorRecord> Decode(std::span<const std::uint8_t> bytes);
};

// Input of 0x222066 and 0x222069.
struct IsoTransferRecord {
    static constexpr std::size_t kSize = 20;
    std::uint32_t pipeNumber = 0;
    std::uint32_t packetSize = 0;
    std::uint32_t packetCount = 0;
    std::uint32_t framesPerBuffer = 0;
    std::uint32_t bufferCount = 0;

    std::array<std::uint8_t, kSize> Encode() const;
    static std::optional<IsoTransferRecord> Decode(std::span<const std::uint8_t> bytes);
};

// Output of 0x222066 and 0x222069: packetCount slots of packetSize data bytes, then one
// record per packet of this size (offset, length, status; little-endian 32-bit each).
inline constexpr std::size_t kIsoPacketRecordSize = 12;

// Input of 0x222044.
struct StringRequestRecord {
    static constexpr std::size_t kSize = 4;
    std::uint8_t index = 0;
    std::uint16_t languageId = 0;

    std::array<std::uint8_t, kSize> Encode() const;
    static std::optional<StringRequestRecord> Decode(std::span<const std::uint8_t> bytes);
};

// Input of 0x222040.
struct InterfaceSelectRecord {
    static constexpr std::size_t kSize = 2;
    std::uint8_t interfaceNumber = 0;
    std::uint8_t alternateSetting = 0;

    std::array<std::uint8_t, kSize> Encode() const;
    static std::optional<InterfaceSelectRecord> Decode(std::span<const std::uint8_t> bytes);
};

// One pipe of the pipe information record (output of 0x222000).
// Values of PipeEntry::pipeType: the transfer type of the pipe's endpoint, as its endpoint
// descriptor gives it.
namespace PipeType {
inline constexpr std::uint32_t kControl = 0;
inline constexpr std::uint32_t kIsochronous = 1;
inline constexpr std::uint32_t kBulk = 2;
inline constexpr std::uint32_t kInterrupt = 3;
} // namespace PipeType

struct PipeEntry {
    static constexpr std::size_t kSize = 20;
    std::uint16_t maxPacketSize = 0;
    std::uint8_t endpointAddress = 0; // bit 7: IN; bits 0-3: endpoint number
    std::uint32_t pipeType = 0;       // a PipeType value

    bool IsIn() const { return (endpointAddress & 0x80) != 0; }
    unsigned EndpointNumber() const { return endpointAddress & 0x0F; }
};

// The pipe information record: a 12-byte interface header (not read), a 32-bit pipe count
// at byte 12, and 20-byte pipe entries from byte 16.
namespace PipeInfoLayout {
inline constexpr std::size_t kCountOffset = 12;
inline constexpr std::size_t kFirstEntryOffset = 16;
// Entries that fit in a record of the given size (50 in the 1024-byte record).
inline constexpr std::size_t EntriesThatFit(std::size_t recordSize)
{
    return recordSize < kFirstEntryOffset ? 0 : (recordSize - kFirstEntryOffset) / PipeEntry::kSize;
}

std::uint32_t PipeCount(std::span<const std::uint8_t> record);
// Entry i, or nothing when it would lie past the record's bytes.
std::optional<PipeEntry> Entry(std::span<const std::uint8_t> record, std::size_t i);
void SetPipeCount(std::span<std::uint8_t> record, std::uint32_t count);
bool SetEntry(std::span<std::uint8_t> record, std::size_t i, const PipeEntry& entry);
} // namespace PipeInfoLayout

// Little-endian helpers used by the records and the descriptor printers.
inline std::uint16_t ReadLe16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t ReadLe32(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline void WriteLe16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void WriteLe32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace varnel
