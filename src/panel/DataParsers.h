#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnel {

// The rules that turn a typed byte list into buffer contents and a length field, apart from
// the controls that hold them. No Qt here: fuzzed alone. The frame's ParseVendorData and
// ParseBulkData read their controls, call these and write the results back.

struct LengthFieldUpdate {
    std::optional<std::string> text; // new text of the length field, when it changes
    bool readOnly = false;
};

struct ByteListResult {
    std::size_t stored = 0; // bytes the list held (at most 64)
    std::size_t filled = 0; // bytes a single typed byte was repeated over, else 0
    LengthFieldUpdate length;
    bool truncated = false; // the bulk fill was cut to the buffer size: warn the user
};

// Vendor bar. One byte typed: it fills as many bytes as the length field says, at most the
// buffer's size; the field keeps its text. Otherwise, for OUT, the length becomes the byte
// count and read-only. For IN the length field stays as it is, editable.
ByteListResult ParseVendorText(std::string_view data, std::string_view lengthText, bool directionIn,
                               std::span<std::uint8_t> buffer);

// Bulk bar. An IN pipe leaves the length editable and unchanged. For an OUT pipe one typed
// byte fills the length field's count; a count above the buffer size is cut to it, in the
// fill and in the field, and reported. Otherwise the length becomes the byte count and
// read-only.
ByteListResult ParseBulkText(std::string_view data, std::string_view lengthText, bool pipeIsIn,
                             std::span<std::uint8_t> buffer);

} // namespace varnel
