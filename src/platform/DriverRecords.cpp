/*
 * Converts the driver's request records between structs and fixed little-endian byte layouts,
 * field by field, so that compiler padding and host byte order play no part. Each Encode has a
 * Decode with the same offsets, and the two must change together. The pipe information functions
 * instead read and write in place in a caller's buffer, checking its size first.
 */
#include "platform/DriverRecords.h"

namespace varnel {

std::array<std::uint8_t, ControlTransferRecord::kSize> ControlTransferRecord::Encode() const
{
    std::array<std::uint8_t, kSize> b{};
    b[0] = direction;
    b[1] = requestType;
    b[2] = recipient;
    b[3] = reserved;
    b[4] = request;
    // Byte 5 is a gap that stays 0 from the initialisation. A value of 0x1234 is stored as 0x34 in
    // byte 6 and 0x12 in byte 7.
    WriteLe16(b, 6, value);
    WriteLe16(b, 8, index);
    return b;
}

std::optional<ControlTransferRecord> ControlTransferRecord::Decode(std::span<const std::uint8_t> b)
{
    // This check keeps the fixed offsets below in bounds; bytes beyond kSize are accepted and
    // ignored.
    if (b.size() < kSize)
        return std::nullopt;
    ControlTransferRecord r;
    r.direction = b[0];
    r.requestType = b[1];
    r.recipient = b[2];
    r.reserved = b[3];
    r.request = b[4];
    r.value = ReadLe16(b, 6);
    r.index = ReadLe16(b, 8);
    return r;
}

std::array<std::uint8_t, ShortVendorRecord::kSize> ShortVendorRecord::Encode() const
{
    std::array<std::uint8_t, kSize> b{};
    b[0] = request;
    // Byte 1 is the gap in this record, so the three 16-bit fields start at even offsets.
    WriteLe16(b, 2, value);
    WriteLe16(b, 4, index);
    WriteLe16(b, 6, length);
    b[8] = direction;
    b[9] = data;
    return b;
}

std::optional<ShortVendorRecord> ShortVendorRecord::Decode(std::span<const std::uint8_t> b)
{
    if (b.size() < kSize)
        return std::nullopt;
    ShortVendorRecord r;
    r.request = b[0];
    r.value = ReadLe16(b, 2);
    r.index = ReadLe16(b, 4);
    r.length = ReadLe16(b, 6);
    r.direction = b[8];
    r.data = b[9];
    return r;
}

std::array<std::uint8_t, IsoTransferRecord::kSize> IsoTransferRecord::Encode() const
{
    std::array<std::uint8_t, kSize> b{};
    // Five 32-bit fields without gaps fill the 20 bytes; a packetSize of 1024 becomes 00 04 00 00
    // at byte 4.
    WriteLe32(b, 0, pipeNumber);
    WriteLe32(b, 4, packetSize);
    WriteLe32(b, 8, packetCount);
    WriteLe32(b, 12, framesPerBuffer);
    WriteLe32(b, 16, bufferCount);
    return b;
}

std::optional<IsoTransferRecord> IsoTransferRecord::Decode(std::span<const std::uint8_t> b)
{
    if (b.size() < kSize)
        return std::nullopt;
    IsoTransferRecord r;
    r.pipeNumber = ReadLe32(b, 0);
    r.packetSize = ReadLe32(b, 4);
    r.packetCount = ReadLe32(b, 8);
    r.framesPerBuffer = ReadLe32(b, 12);
    r.bufferCount = ReadLe32(b, 16);
    return r;
}

std::array<std::uint8_t, StringRequestRecord::kSize> StringRequestRecord::Encode() const
{
    std::array<std::uint8_t, kSize> b{};
    b[0] = index;
    // Byte 1 stays 0; a languageId of 0x0409 is stored as 09 04.
    WriteLe16(b, 2, languageId);
    return b;
}

std::optional<StringRequestRecord> StringRequestRecord::Decode(std::span<const std::uint8_t> b)
{
    if (b.size() < kSize)
        return std::nullopt;
    StringRequestRecord r;
    r.index = b[0];
    r.languageId = ReadLe16(b, 2);
    return r;
}

std::array<std::uint8_t, InterfaceSelectRecord::kSize> InterfaceSelectRecord::Encode() const
{
    return {interfaceNumber, alternateSetting};
}

std::optional<InterfaceSelectRecord> InterfaceSelectRecord::Decode(std::span<const std::uint8_t> b)
{
    if (b.size() < kSize)
        return std::nullopt;
    // Filled by position, so this relies on the order in which the struct declares its members.
    return InterfaceSelectRecord{b[0], b[1]};
}

namespace PipeInfoLayout {

// Returns the count as stored, which may exceed the entries that fit; Entry refuses those. A
// record under 16 bytes cannot hold the whole field at bytes 12 to 15 and counts as 0.
std::uint32_t PipeCount(std::span<const std::uint8_t> record)
{
    if (record.size() < kFirstEntryOffset)
        return 0;
    return ReadLe32(record, kCountOffset);
}

std::optional<PipeEntry> Entry(std::span<const std::uint8_t> record, std::size_t i)
{
    // For 1024 bytes, (1024 - 16) / 20 gives 50, so index 49 is the last one accepted; it starts
    // at 996 and ends before 1016.
    if (i >= EntriesThatFit(record.size()))
        return std::nullopt;
    const std::size_t at = kFirstEntryOffset + i * PipeEntry::kSize;
    PipeEntry e;
    // Only bytes 0 to 2 and 4 to 7 of the 20-byte entry are used.
    e.maxPacketSize = ReadLe16(record, at);
    e.endpointAddress = record[at + 2];
    e.pipeType = ReadLe32(record, at + 4);
    return e;
}

void SetPipeCount(std::span<std::uint8_t> record, std::uint32_t count)
{
    // A record that is too short is left unchanged, without any report.
    if (record.size() >= kFirstEntryOffset)
        WriteLe32(record, kCountOffset, count);
}

// Does not touch the pipe count, which SetPipeCount sets separately. The entry's unused bytes keep
// what the buffer held, so a caller wanting zeros there must clear it beforehand.
bool SetEntry(std::span<std::uint8_t> record, std::size_t i, const PipeEntry& entry)
{
    if (i >= EntriesThatFit(record.size()))
        return false;
    const std::size_t at = kFirstEntryOffset + i * PipeEntry::kSize;
    WriteLe16(record, at, entry.maxPacketSize);
    record[at + 2] = entry.endpointAddress;
    WriteLe32(record, at + 4, entry.pipeType);
    return true;
}

} // namespace PipeInfoLayout
} // namespace varnel
