/*
 * Reads a pcap capture of Linux USB traffic back into a list of events. ReadUsbCapture loads the
 * file and leaves the decoding to ParseUsbCapture, which works on bytes alone. The magic number
 * settles byte order and time unit, the link type settles the monitor header's size, and then the
 * records are walked by their stored lengths. Multi-byte fields after the magic go through Reader,
 * so the rest of the parser need not care about byte order.
 */
#include "driver/UsbCaptureFile.h"

#include "platform/WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace varnel {
namespace {

constexpr std::size_t kFileHeaderSize = 24;
constexpr std::size_t kRecordHeaderSize = 16;
constexpr std::uint32_t kMicroMagic = 0xA1B2C3D4;
constexpr std::uint32_t kNanoMagic = 0xA1B23C4D;
constexpr std::uint32_t kLinkMmapped = 220;  // 64-byte monitor header
constexpr std::uint32_t kLinkUsbLinux = 189; // 48-byte monitor header, no isochronous part
constexpr std::size_t kMmappedHeader = 64, kShortHeader = 48;
constexpr std::size_t kLargestCapture = 512u * 1024 * 1024;

// Reads the file's fields in the byte order its magic number gave.
class Reader {
public:
    // Keeps a reference, so the bytes must outlive the reader.
    Reader(const std::vector<std::uint8_t>& bytes, bool swapped) : m_bytes(bytes), m_swapped(swapped) {}

    // Does not check bounds: the caller must have made sure that sizeof(T) bytes exist at 'at'.
    // Copying through an array allows fields at any alignment.
    template <typename T>
    T Get(std::size_t at) const
    {
        std::array<std::uint8_t, sizeof(T)> raw{};
        std::memcpy(raw.data(), m_bytes.data() + at, sizeof(T));
        if (m_swapped)
            std::reverse(raw.begin(), raw.end());
        T value{};
        std::memcpy(&value, raw.data(), sizeof(T));
        return value;
    }

private:
    const std::vector<std::uint8_t>& m_bytes;
    const bool m_swapped;
};

// Reverses the four bytes: 0xA1B2C3D4 becomes 0xD4C3B2A1.
std::uint32_t Swap32(std::uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

} // namespace

std::optional<std::vector<CapturedEvent>> ParseUsbCapture(const std::vector<std::uint8_t>& bytes, std::string& error)
{
    if (bytes.size() < kFileHeaderSize) {
        error = "not a pcap capture (too short for its header)";
        return std::nullopt;
    }
    std::uint32_t magic = 0;
    std::memcpy(&magic, bytes.data(), sizeof magic);
    // The magic is read in this host's order, so a reversed value means the file was written in
    // the opposite order. Both time stamp variants are tested, and the value is turned round
    // before the checks below.
    const bool swapped = magic == Swap32(kMicroMagic) || magic == Swap32(kNanoMagic);
    if (swapped)
        magic = Swap32(magic);
    if (magic != kMicroMagic && magic != kNanoMagic) {
        error = "not a pcap capture (pcapng and other formats are not read; tshark -F pcap converts them)";
        return std::nullopt;
    }
    const bool nanoseconds = magic == kNanoMagic;
    const Reader file(bytes, swapped);
    // The top four bits are not part of the link type and are masked off before comparing.
    const std::uint32_t linkType = file.Get<std::uint32_t>(20) & 0x0FFFFFFF;
    if (linkType != kLinkMmapped && linkType != kLinkUsbLinux) {
        error = "not a capture of Linux USB traffic (link type " + std::to_string(linkType) + ", not 220 or 189)";
        return std::nullopt;
    }
    const std::size_t monitorHeader = linkType == kLinkMmapped ? kMmappedHeader : kShortHeader;

    std::vector<CapturedEvent> events;
    std::size_t at = kFileHeaderSize;
    // Fewer than 16 bytes left over cannot hold a record header and are ignored.
    while (at + kRecordHeaderSize <= bytes.size()) {
        const std::uint32_t included = file.Get<std::uint32_t>(at + 8);
        const std::size_t body = at + kRecordHeaderSize;
        // Compared by subtraction, so a huge length cannot wrap the sum; the loop condition
        // ensures that 'body' is not past the end.
        if (included > bytes.size() - body)
            break; // cut short at the end of the file
        CapturedEvent event;
        event.record = events.size() + 1;
        if (included >= monitorHeader) {
            // The monitor's header is in the capturing host's order, which is the file's.
            event.urbId = file.Get<std::uint64_t>(body);
            event.type = static_cast<char>(bytes[body + 8]);
            event.transferType = bytes[body + 9];
            event.endpoint = bytes[body + 10];
            event.deviceAddress = bytes[body + 11];
            event.bus = file.Get<std::uint16_t>(body + 12);
            // Zero in this flag byte means that the setup packet is present; any other value
            // leaves 'setup' empty.
            if (bytes[body + 14] == 0) {
                std::array<std::uint8_t, 8> setup{};
                std::memcpy(setup.data(), bytes.data() + body + 40, setup.size());
                event.setup = setup;
            }
            event.seconds = file.Get<std::int64_t>(body + 16);
            event.microseconds = file.Get<std::int32_t>(body + 24);
            event.status = file.Get<std::int32_t>(body + 28);
            event.length = file.Get<std::uint32_t>(body + 32);
            const std::uint32_t captured = file.Get<std::uint32_t>(body + 36);
            std::size_t dataAt = body + monitorHeader;
            // Each descriptor takes 16 bytes ahead of the data: with 8 of them the data starts at
            // 64 + 128 = 192 bytes into the record.
            if (linkType == kLinkMmapped)
                dataAt += std::size_t{file.Get<std::uint32_t>(body + 60)} * 16; // isochronous descriptors
            const std::size_t end = body + included;
            // A descriptor count that reaches past the record leaves the data empty. Otherwise the
            // captured length is clipped to the record's end, so neither field can lead the copy
            // outside the buffer.
            if (dataAt < end)
                event.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(dataAt),
                                  bytes.begin() +
                                      static_cast<std::ptrdiff_t>(std::min<std::size_t>(end, dataAt + captured)));
        } else {
            // A record too short for the monitor's header still counts, so record numbers
            // stay those of a packet analyser; it takes part in nothing.
            event.type = '?';
        }
        // Without a monitor header the only time is the one in the pcap record header.
        if (included < monitorHeader) {
            event.seconds = file.Get<std::uint32_t>(at);
            event.microseconds = static_cast<std::int32_t>(file.Get<std::uint32_t>(at + 4));
        }
        // Just the pcap header's fraction depends on the magic; the monitor's own time is in
        // microseconds in either variant. A fraction of 250000000 nanoseconds becomes 250000.
        if (nanoseconds && included < monitorHeader)
            event.microseconds /= 1000;
        events.push_back(std::move(event));
        // Advances by the stored length even for a short record, and by at least the 16 header
        // bytes, so the loop ends.
        at = body + included;
    }
    return events;
}

std::optional<std::vector<CapturedEvent>> ReadUsbCapture(const std::string& path, std::string& error)
{
    // Cleared first, so that a failure that sets no errno is told apart below and reported as not
    // a regular file.
    errno = 0;
    const auto file = ReadFileStart(path, kLargestCapture);
    if (!file) {
        error = path + ": " + (errno ? std::strerror(errno) : "not a regular file");
        return std::nullopt;
    }
    // More bytes in the file than were read means the limit cut it. It is refused, as parsing the
    // start alone would pass for a complete capture.
    if (file->size > file->bytes.size()) {
        error = path + ": larger than the " + std::to_string(kLargestCapture >> 20) + " MB read";
        return std::nullopt;
    }
    auto events = ParseUsbCapture(file->bytes, error);
    // The parser knows no path, so it is put in front of its reason here.
    if (!events)
        error = path + ": " + error;
    return events;
}

} // namespace varnel
