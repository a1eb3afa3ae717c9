/*
 * Reads numbers from field text at two levels: scanners that consume a prefix and report its
 * length, and field readers built on them. ParseNumber tries the scaled, hexadecimal and decimal
 * forms in turn and wraps on overflow, whereas LeadingDecimal saturates. A failed scan leaves the
 * caller's value untouched, so success has to be judged by the return value.
 */
#include "panel/NumberParser.h"

#include <limits>
#include <string>

namespace varnel {

namespace {

// Gives 0 to 15, or -1 for any other character, so callers test the sign before using the result
// as a digit.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::size_t SkipSpace(std::string_view text, std::size_t at)
{
    while (at < text.size() && IsSpaceChar(text[at]))
        ++at;
    return at;
}

// The k and m rules: a decimal number before the first letter, times the factor.
bool ScaledNumber(std::string_view lower, char letter, std::uint32_t factor, std::uint32_t& value)
{
    const std::size_t at = lower.find(letter);
    if (at == std::string_view::npos)
        return false;
    // A local receives the number so that value changes only on success; "k" alone fails and lets
    // the caller try the next rule.
    std::uint32_t number = 0;
    if (ScanDecimal(lower.substr(0, at), number) == 0)
        return false;
    value = number * factor;
    return true;
}

} // namespace

bool IsSpaceChar(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::size_t ScanDecimal(std::string_view text, std::uint32_t& value)
{
    std::size_t at = SkipSpace(text, 0);
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at >= text.size() || !IsDigit(text[at]))
        return 0;
    std::uint32_t number = 0;
    while (at < text.size() && IsDigit(text[at]))
        number = number * 10u + static_cast<std::uint32_t>(text[at++] - '0');
    // A minus sign negates modulo 2^32, so "-1" gives 4294967295.
    value = negative ? 0u - number : number;
    return at;
}

std::size_t ScanHex(std::string_view text, std::uint32_t& value)
{
    std::size_t at = SkipSpace(text, 0);
    // The prefix counts only when a hexadecimal digit follows it. For "0x" alone the scan
    // therefore reads the 0, stops at the x and reports one character consumed.
    const bool prefixed = at + 2 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
                          HexDigit(text[at + 2]) >= 0;
    if (prefixed)
        at += 2;
    if (at >= text.size() || HexDigit(text[at]) < 0)
        return 0;
    std::uint32_t number = 0;
    while (at < text.size() && HexDigit(text[at]) >= 0)
        number = number * 16u + static_cast<std::uint32_t>(HexDigit(text[at++]));
    value = number;
    return at;
}

bool ParseNumber(std::string_view text, std::uint32_t& value)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');

    if (ScaledNumber(lower, 'k', 1024u, value) || ScaledNumber(lower, 'm', 1048576u, value))
        return true;
    // Scanning starts behind the x, so "0xA2" passes "a2" and gives 162. Once an x is found the
    // decimal rule is not tried: "0x" with nothing after it fails.
    if (const std::size_t x = lower.find('x'); x != std::string::npos)
        return ScanHex(std::string_view(lower).substr(x + 1), value) != 0;
    return ScanDecimal(lower, value) != 0;
}

std::uint32_t ReadNumberText(std::string_view text)
{
    std::uint32_t value = 0;
    if (!ParseNumber(text.substr(0, kNumberTextLimit), value))
        return 0;
    return value;
}

std::uint32_t LeadingDecimal(std::string_view text)
{
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    std::size_t at = SkipSpace(text, 0);
    std::uint64_t number = 0;
    while (at < text.size() && IsDigit(text[at])) {
        number = number * 10 + static_cast<std::uint64_t>(text[at++] - '0');
        // Clamping inside the loop keeps the 64-bit product from overflowing on long digit runs.
        // "4294967296" is held at kMax + 1 and returned as 4294967295.
        if (number > kMax)
            number = kMax + 1; // stays above the limit however many digits follow
    }
    return number > kMax ? static_cast<std::uint32_t>(kMax) : static_cast<std::uint32_t>(number);
}

} // namespace varnel
