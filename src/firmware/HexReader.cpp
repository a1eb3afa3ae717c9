#include "firmware/HexReader.h"

#include "platform/Trace.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace varnel {
namespace {

enum RecordType : std::uint32_t {
    kDataRecord = 0,
    kEndOfFileRecord = 1,
    kExtendedSegmentAddressRecord = 2,
};

// Longest record line the reader holds at once; longer lines come in pieces of this size.
constexpr int kLineChars = 255;
constexpr std::uint32_t kAddressSpace = 0x10000;
constexpr std::uint32_t kSegmentBaseScale = 16;

// Character positions of the fields of one record line.
struct RecordLayout {
    std::size_t count;
    std::size_t address;
    std::size_t type;
    std::size_t data;
};
constexpr RecordLayout kCompactLayout{1, 3, 7, 9};
// A blank after ':' and after each of the first three fields.
constexpr RecordLayout kSpacedLayout{2, 5, 10, 13};

constexpr std::uint8_t kNotHex = 0xFF;

constexpr std::array<std::uint8_t, 256> MakeHexTable()
{
    std::array<std::uint8_t, 256> table{};
    table.fill(kNotHex);
    for (int i = 0; i < 10; ++i)
        table['0' + i] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 6; ++i) {
        table['A' + i] = static_cast<std::uint8_t>(10 + i);
        table['a' + i] = static_cast<std::uint8_t>(10 + i);
    }
    return table;
}
constexpr std::array<std::uint8_t, 256> kHexValue = MakeHexTable();

std::uint8_t HexDigit(char c)
{
    return kHexValue[static_cast<unsigned char>(c)];
}

// Reads `digits` hex digits at `pos`. False when any of them lies past the end of the line
// or is not a hex digit: the buffer beyond the line's end holds stale text.
bool ReadField(std::string_view line, std::size_t pos, int digits, std::uint32_t& value)
{
    if (pos + static_cast<std::size_t>(digits) > line.size())
        return false;
    std::uint32_t result = 0;
    for (int i = 0; i < digits; ++i) {
        const std::uint8_t digit = HexDigit(line[pos + static_cast<std::size_t>(i)]);
        if (digit == kNotHex)
            return false;
        result = (result << 4) | digit;
    }
    value = result;
    return true;
}

// Decodes `count` bytes of data digits at `pos` into `out`. False when the line is too short
// for them or one is not a hex digit; `out` may then hold part of the bytes.
bool ReadDataBytes(std::string_view line, std::size_t pos, std::size_t count, std::uint8_t* out)
{
    if (pos + 2 * count > line.size())
        return false;
    const char* digits = line.data() + pos;
    std::uint8_t invalid = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t high = HexDigit(digits[2 * i]);
        const std::uint8_t low = HexDigit(digits[2 * i + 1]);
        invalid |= static_cast<std::uint8_t>(high | low);
        out[i] = static_cast<std::uint8_t>((high << 4) | (low & 0x0F));
    }
    // Only kNotHex has bits above the low nibble.
    return (invalid & 0xF0) == 0;
}

class HexLoad {
public:
    HexLoad(FirmwareImage& image, const HexWarn& warn) : m_image(image), m_warn(warn) {}

    int Run(std::FILE* file);

private:
    enum class Step { Next, Stop };

    Step ReadRecord(std::string_view line);
    Step StoreData(std::string_view line);
    bool PlaceSegment(std::int32_t address, std::int32_t count);
    Step Refuse(const char* reason);
    void Warn(std::string_view text) const;

    FirmwareImage& m_image;
    const HexWarn& m_warn;
    const RecordLayout* m_layout = &kCompactLayout;
    std::uint32_t m_segmentBase = 0;
    int m_stored = 0;
    int m_result = kHexLoadFailed;
};

int HexLoad::Run(std::FILE* file)
{
    m_image.segmentCount = 0;
    // The reader keeps record lines of at most 255 characters, so a fixed buffer holds one
    // whole line plus fgets' terminator; anything longer is read as the next piece.
    std::array<char, kLineChars + 1> buffer;
    bool lineOpen = false; // the last piece filled the buffer before its line ended
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), file)) {
        const std::string_view line(buffer.data(), std::strlen(buffer.data()));
        // The 255 characters do not count the line end: the end of a line that just filled
        // the buffer is not an empty line of its own.
        if (lineOpen && !line.empty() && line.find_first_not_of("\r\n") == std::string_view::npos) {
            lineOpen = false;
            continue;
        }
        lineOpen = line.size() == kLineChars && line.back() != '\n';
        Trace("dldhex:%s", buffer.data());
        if (ReadRecord(line) == Step::Stop)
            return m_result;
    }
    return kHexLoadFailed;
}

HexLoad::Step HexLoad::ReadRecord(std::string_view line)
{
    if (line.empty() || line[0] != ':') {
        m_result = kHexLoadFailed;
        return Step::Stop;
    }
    if (line.size() > 1 && line[1] == ' ')
        m_layout = &kSpacedLayout; // holds for the rest of the file

    std::uint32_t type = 0;
    if (!ReadField(line, m_layout->type, 2, type))
        return Refuse("record type");

    switch (type) {
    case kDataRecord: return StoreData(line);
    case kEndOfFileRecord: m_result = m_stored; return Step::Stop;
    case kExtendedSegmentAddressRecord: {
        std::uint32_t base = 0;
        if (!ReadField(line, m_layout->data, 4, base))
            return Refuse("segment address");
        m_segmentBase = base * kSegmentBaseScale;
        return Step::Next;
    }
    default: return Step::Next; // other record types carry nothing for the 8051
    }
}

HexLoad::Step HexLoad::StoreData(std::string_view line)
{
    std::uint32_t count = 0;
    std::uint32_t offset = 0;
    if (!ReadField(line, m_layout->count, 2, count) || !ReadField(line, m_layout->address, 4, offset))
        return Refuse("byte count or address");

    const std::uint32_t address = m_segmentBase + offset;
    if (address >= kAddressSpace || address + count > kAddressSpace) {
        Warn(kHexWarnOutOfRange);
        m_result = m_stored;
        return Step::Stop;
    }

    // Decoded aside first, so a refused record leaves the code image as it was. A line of
    // 255 characters holds at most 123 data bytes; a count calling for more is refused.
    std::array<std::uint8_t, kLineChars / 2> bytes;
    if (count > bytes.size() || !ReadDataBytes(line, m_layout->data, count, bytes.data()))
        return Refuse("data shorter than its byte count");

    const auto start = static_cast<std::int32_t>(address);
    const auto length = static_cast<std::int32_t>(count);
    if (!PlaceSegment(start, length)) {
        Warn(kHexWarnTooManySegments);
        m_result = m_stored;
        return Step::Stop;
    }
    std::memcpy(m_image.code.data() + start, bytes.data(), count);
    m_stored += length;
    return Step::Next;
}

// Grows the last segment when the record continues it and fits, otherwise appends one.
// False when the list is full.
bool HexLoad::PlaceSegment(std::int32_t address, std::int32_t count)
{
    if (m_image.segmentCount > 0) {
        ImageSegment& last = m_image.segments[static_cast<std::size_t>(m_image.segmentCount - 1)];
        if (last.startAddress + last.length == address && last.length + count <= kMaxSegmentLength) {
            last.length += count;
            return true;
        }
    }
    if (m_image.segmentCount >= kMaxSegments)
        return false;
    m_image.segments[static_cast<std::size_t>(m_image.segmentCount)] = ImageSegment{address, count};
    ++m_image.segmentCount;
    return true;
}

HexLoad::Step HexLoad::Refuse(const char* reason)
{
    Trace("LoadHexFile(): record refused: %s\n", reason);
    m_result = kHexLoadFailed;
    return Step::Stop;
}

void HexLoad::Warn(std::string_view text) const
{
    if (m_warn)
        m_warn(text);
}

} // namespace

int LoadHexFile(std::FILE* file, FirmwareImage& image, const HexWarn& warn)
{
    if (!file)
        return 0;
    return HexLoad(image, warn).Run(file);
}

} // namespace varnel
