#pragma once

#include "driver/UsbCaptureFile.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

// One request of a capture: its submission and its completion taken together.
struct CapturedRequest {
    std::size_t submitRecord = 0; // record numbers, from 1; 0 when the capture lacks that half
    std::size_t completeRecord = 0;
    double time = 0;               // of the submission (of the completion when that is all there is)
    std::uint8_t transferType = 0; // as the monitor numbers them
    std::uint8_t endpoint = 0;     // bit 7: IN
    std::uint8_t deviceAddress = 0;
    std::uint16_t bus = 0;
    std::optional<std::array<std::uint8_t, 8>> setup;
    std::uint32_t length = 0;           // the length asked for
    std::optional<std::int32_t> status; // the completion's; nothing while it never completed
    std::vector<std::uint8_t> data;     // OUT: what the host sent; IN: what the device returned

    bool In() const { return (endpoint & 0x80) != 0; }
    bool IsControl() const { return transferType == 2; }
    // "control IN 80 06 00 01 00 00 12 00", "bulk OUT 0x02 64 bytes" and the like.
    std::string Describe() const;
};

// The requests of the capture in the order they were submitted, each submission with the
// completion of the same URB id on the same endpoint, device and bus. Submissions of
// isochronous transfers and records that are not the monitor's are left out.
std::vector<CapturedRequest> PairRequests(const std::vector<CapturedEvent>& events);

// The name of a monitor status ("ok", "stall (-EPIPE)", "-71").
std::string UrbStatusName(std::int32_t status);

} // namespace varnel
