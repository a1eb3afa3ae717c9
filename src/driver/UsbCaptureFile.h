#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

// One record of a capture of USB traffic in the kernel monitor's form, as read back from the
// file: the event's header fields and the bytes captured with it.
struct CapturedEvent {
    std::size_t record = 0; // from 1, as packet analysers number the records
    std::uint64_t urbId = 0;
    char type = 'S';
    std::uint8_t transferType = 0;
    std::uint8_t endpoint = 0; // number with bit 7 for IN
    std::uint8_t deviceAddress = 0;
    std::uint16_t bus = 0;
    std::optional<std::array<std::uint8_t, 8>> setup;
    std::int64_t seconds = 0;
    std::int32_t microseconds = 0;
    std::int32_t status = 0;
    std::uint32_t length = 0;
    std::vector<std::uint8_t> data;

    double Time() const { return static_cast<double>(seconds) + microseconds / 1e6; }
};

// Reads a pcap file of link type 220 (the monitor's 64-byte records, as --capture and
// "tshark -i usbmonN" write them) or 189 (the older 48-byte records), in either byte order,
// with micro- or nanosecond time stamps. Nothing, with the reason, for a file that is not
// such a capture; a last record cut short (a capture that stopped mid-write) is dropped.
std::optional<std::vector<CapturedEvent>> ReadUsbCapture(const std::string& path, std::string& error);
std::optional<std::vector<CapturedEvent>> ParseUsbCapture(const std::vector<std::uint8_t>& bytes, std::string& error);

} // namespace varnel
