#pragma once

#include "firmware/FirmwareImage.h"

#include <cstdio>
#include <functional>
#include <string_view>

namespace varnel {

// How the reader reports a file problem to the user; the caller routes it to WarnUser.
using HexWarn = std::function<void(std::string_view)>;

inline constexpr int kHexLoadFailed = -1;

// Texts handed to HexWarn.
inline constexpr std::string_view kHexWarnOutOfRange = "Error loading file: address out of range\n";
inline constexpr std::string_view kHexWarnTooManySegments = "Error loading file: too many segments\n";

// Reads an Intel HEX file (opened "rb" by the caller, who also closes it) into `image`.
// Every line is written to the trace as "dldhex:%s". The segment list is replaced; code bytes
// outside the new segments keep their old values. Results:
//   - the number of data bytes stored, once the end record is read (nothing after it is read);
//   - kHexLoadFailed (-1) when a line does not begin with ':', when the file ends before an end
//     record, or when a record is malformed: a field that is not hex digits, or a byte count
//     calling for more digits than its line holds. Everything stored before that line stays;
//   - the number of data bytes stored so far, after warning kHexWarnOutOfRange, when a data
//     record lies outside 0x0000..0xFFFF, or kHexWarnTooManySegments, when a data record
//     would need a segment beyond the 4096th. That record stores nothing;
//   - 0 when `file` is null; the image is then left as it was.
// Lines are read 255 characters at a time; a longer line comes in pieces, each one read as a
// line of its own (so its second piece, not beginning with ':', ends the load with -1).
// The checksum is not checked, so hand-edited files keep loading.
int LoadHexFile(std::FILE* file, FirmwareImage& image, const HexWarn& warn);

} // namespace varnel
