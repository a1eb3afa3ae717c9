#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace varnel {

// Sizes of the 8051 code space and of the segment list that describes one loaded file.
inline constexpr std::int32_t kCodeImageSize = 0x10000;
inline constexpr std::int32_t kMaxSegments = 4096;
inline constexpr std::int32_t kMaxSegmentLength = 4096;

// A run of bytes that the last file stored back to back in the code image. Its bytes always
// lie at code image position `startAddress` (see FirmwareImage::SegmentBytes).
struct ImageSegment {
    std::int32_t startAddress = 0;
    std::int32_t length = 0;

    friend bool operator==(const ImageSegment&, const ImageSegment&) = default;
};

// The code memory that a HEX file is read into, and the segments that file covered.
// Fixed storage (about 96 KB): one instance lives as long as the application, and reading a
// file into it allocates nothing. The code image is never cleared: bytes outside the current
// segments keep what an earlier load left, and only segment bytes are ever sent to a device.
struct FirmwareImage {
    std::array<std::uint8_t, kCodeImageSize> code{};
    std::int32_t segmentCount = 0;
    std::array<ImageSegment, kMaxSegments> segments{};

    // The valid entries of the segment list, in the order the reader created them.
    std::span<const ImageSegment> Segments() const { return {segments.data(), static_cast<std::size_t>(segmentCount)}; }

    // The bytes of one segment inside the code image.
    std::span<const std::uint8_t> SegmentBytes(const ImageSegment& segment) const
    {
        return {code.data() + segment.startAddress, static_cast<std::size_t>(segment.length)};
    }
};

} // namespace varnel
