#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace varnel {

// Hexadecimal byte lists as typed into the "Hex Bytes" fields. No Qt here: fuzzed alone.

inline constexpr std::size_t kByteListTextLimit = 192; // characters looked at
inline constexpr std::size_t kByteListMaxBytes = 64;   // bytes stored at most

// Stores the bytes of a blank-separated list at out[0], out[1], ... and returns how many were
// stored (at most kByteListMaxBytes and at most out.size()); the rest of out is left as it was.
// A token is the text before the next blank; a text that starts with a blank has none. Each
// token is read as a hexadecimal number (optional "0x") and its low 8 bits are stored; a token
// that does not start with a hexadecimal digit stores the previous byte again, or 0 when it is
// the first.
std::size_t TokeniseByteList(std::string_view text, std::span<std::uint8_t> out);

} // namespace varnel
