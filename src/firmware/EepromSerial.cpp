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

void WriteSerialDigits(std::span<std::uint8_t> block, std::uint64_t time, unsigned random)
{
    for (std::size_t k = 0; k < kSerialDigitCount; ++k) {
        std::uint8_t digit = 0;
        if (k < kSerialTimeDigits) {
            digit = static_cast<std::uint8_t>(time % 10);
            time /= 10;
        } else {
            digit = static_cast<std::uint8_t>(random % 10);
            random /= 10;
        }
        const std::size_t at = kSerialDigitsOffset + 2 * k;
        if (at < block.size())
            block[at] = static_cast<std::uint8_t>('0' + digit);
    }
}

bool IsSerialDigitByte(std::size_t offset)
{
    return offset >= kSerialDigitsOffset && offset < kSerialEnd && (offset - kSerialDigitsOffset) % 2 == 0;
}

// A linear congruential generator with the classic 15-bit output.
int SerialRandom::Next()
{
    m_state = m_state * 214013u + 2531011u;
    return static_cast<int>((m_state >> 16) & 0x7FFF);
}

SerialSources DefaultSerialSources()
{
    SerialSources sources;
    sources.calendarTime = [] { return std::time(nullptr); };
    sources.processorClock = [] { return std::clock(); };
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
    WriteSerialDigits(block, static_cast<std::uint64_t>(now < 0 ? 0 : now), static_cast<unsigned>(drawn & 0x7FFF));
    return true;
}

} // namespace varnel
