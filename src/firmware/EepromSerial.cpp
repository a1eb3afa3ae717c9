/*
 * Finds, writes and reads back the serial digits inside an EEPROM image's first block.
 * FillSerialNumber drives the writing: it checks the marker, draws time and random number from the
 * sources, and passes them on to be turned into text and stored. The marker itself is never
 * written, so a filled block can be filled or read again.
 */
#include "firmware/EepromSerial.h"

#include <array>

namespace varnel {
namespace {

constexpr std::array<std::uint8_t, 4> kSerialMarker = {0x31, 0x00, 0x30, 0x00};

} // namespace

bool HasSerialMarker(std::span<const std::uint8_t> block)
{
    if (block.size() < kSerialMarkerOffset + kSerialMarker.size())
        return false;
    for (std::size_t i = 0; i < kSerialMarker.size(); ++i)
        if (block[kSerialMarkerOffset + i] != kSerialMarker[i])
            return false;
    return true;
}

std::string ClockSerialText(std::uint64_t time, unsigned random)
{
    std::string text;
    for (std::size_t k = 0; k < kSerialDigitCount; ++k) {
        // Time 1234567890 and random 12345 give "0987654" and then "543".
        if (k < kSerialTimeDigits) {
            text += static_cast<char>('0' + time % 10);
            time /= 10;
        } else {
            text += static_cast<char>('0' + random % 10);
            random /= 10;
        }
    }
    return text;
}

void WriteSerialDigits(std::span<std::uint8_t> block, std::uint64_t time, unsigned random)
{
    WriteSerialText(block, ClockSerialText(time, random));
}

void WriteSerialText(std::span<std::uint8_t> block, std::string_view text)
{
    for (std::size_t k = 0; k < kSerialDigitCount && k < text.size(); ++k) {
        const std::size_t at = kSerialDigitsOffset + 2 * k;
        if (at < block.size())
            block[at] = static_cast<std::uint8_t>(text[k]);
    }
}

std::optional<std::string> SerialText(std::span<const std::uint8_t> block)
{
    // The marker ends at 356 but the digits end at 376, so a block of 360 bytes has the marker and
    // still no text.
    if (!HasSerialMarker(block) || block.size() < kSerialEnd)
        return std::nullopt;
    std::string text;
    for (std::size_t k = 0; k < kSerialDigitCount; ++k)
        text += static_cast<char>(block[kSerialDigitsOffset + 2 * k]);
    return text;
}

bool IsSerialDigitByte(std::size_t offset)
{
    // Odd distances are the characters' high bytes, which are not rewritten: 374 is a digit byte,
    // 375 is not.
    return offset >= kSerialDigitsOffset && offset < kSerialEnd && (offset - kSerialDigitsOffset) % 2 == 0;
}

// A linear congruential generator with the classic 15-bit output.
int SerialRandom::Next()
{
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. Seed 0 gives state
    // 2531011 and returns 38.
    m_state = m_state * 214013u + 2531011u;
    return static_cast<int>((m_state >> 16) & 0x7FFF);
}

SerialSources DefaultSerialSources()
{
    SerialSources sources;
    sources.calendarTime = [] { return std::time(nullptr); };
    sources.processorClock = [] { return std::clock(); };
    // Each call starts a new generator, so equal seeds give equal numbers.
    sources.random = [](unsigned seed) { return SerialRandom(seed).Next(); };
    return sources;
}

bool FillSerialNumber(std::span<std::uint8_t> block, const SerialSources& sources)
{
    if (!HasSerialMarker(block))
        return false;
    const std::time_t now = sources.calendarTime();
    const auto seed = static_cast<unsigned>(sources.processorClock());
    const int drawn = sources.random(seed);
    // time() reports failure as -1, which would become a huge unsigned value; it counts as 0
    // instead. The mask keeps a replaced source within 0 to 32767 too.
    WriteSerialDigits(block, static_cast<std::uint64_t>(now < 0 ? 0 : now), static_cast<unsigned>(drawn & 0x7FFF));
    return true;
}

} // namespace varnel
