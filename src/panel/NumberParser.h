#pragma once

#include <cstdint>
#include <string_view>

namespace varnel {

// Reads the number fields of the command bars. No Qt here: these run under the fuzzer.

// Number text as the vendor request fields take it, letter case ignored: "2k" is 2048, "1M"
// 1048576 (the k rule is tried first, then the m rule, each with the decimal number before the
// letter), otherwise a hexadecimal number after the first "x" ("0xA2", "x1A"), otherwise a
// decimal number from the start ("12abc" is 12). Decimal numbers may carry leading white space
// and a sign. Values wrap modulo 2^32. False when no number can be read.
bool ParseNumber(std::string_view text, std::uint32_t& value);

// A field read as number text: its first kNumberTextLimit characters through ParseNumber;
// 0 when they hold no number.
inline constexpr std::size_t kNumberTextLimit = 63;
std::uint32_t ReadNumberText(std::string_view text);

// A field read as a leading decimal number: white space skipped, then decimal digits up to the
// first other character; 0 without digits. "1 IN" is 1, "3 : Endpoint 2  IN" is 3. Numbers
// beyond 32 bits read as 4294967295, so that an over-long length stays over-long.
std::uint32_t LeadingDecimal(std::string_view text);

// Scanners shared with the byte-list tokeniser. Each skips leading white space and reports
// how many characters it consumed (0 when nothing was read).
bool IsSpaceChar(char c);
// Optional sign, then decimal digits.
std::size_t ScanDecimal(std::string_view text, std::uint32_t& value);
// Optional "0x" prefix, then hexadecimal digits; no sign. "0x" with no digit after it reads
// as the number 0.
std::size_t ScanHex(std::string_view text, std::uint32_t& value);

} // namespace varnel
