#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnel {

// The serial number inside an EEPROM image: when bytes 352 to 355 of the first block are
// 0x31 0x00 0x30 0x00 ("10" in UTF-16LE), the ten UTF-16LE characters at 356 to 375 are the
// device's serial digits. Programming writes their low bytes (356, 358, ..., 374) only.
inline constexpr std::size_t kSerialMarkerOffset = 352;
inline constexpr std::size_t kSerialDigitsOffset = 356;
inline constexpr std::size_t kSerialDigitCount = 10;
inline constexpr std::size_t kSerialTimeDigits = 7; // then three random digits
inline constexpr std::size_t kSerialEnd = kSerialDigitsOffset + 2 * kSerialDigitCount;

// True when the block holds the marker (a block too short to hold it has none).
bool HasSerialMarker(std::span<const std::uint8_t> block);

// Writes the seven lowest decimal digits of `time`, then the three lowest of `random`, each
// lowest digit first, as ASCII into the low bytes of the ten characters; digits past the
// block's end (an image shorter than the serial) are left out.
void WriteSerialDigits(std::span<std::uint8_t> block, std::uint64_t time, unsigned random);

// The ten serial characters as they read in the EEPROM (character k from byte 356 + 2k), for
// the digits the clock and the generator give: the seven lowest decimal digits of `time`, then
// the three lowest of `random`, each lowest digit first.
std::string ClockSerialText(std::uint64_t time, unsigned random);

// Writes ten characters into the low bytes of the serial's characters; characters past the
// block's end are left out. `text` must be ten characters long.
void WriteSerialText(std::span<std::uint8_t> block, std::string_view text);

// The serial's ten characters as the block holds them (the low bytes); nothing when the block
// has no marker or is too short to hold them.
std::optional<std::string> SerialText(std::span<const std::uint8_t> block);

// True for the offsets that WriteSerialDigits writes.
bool IsSerialDigitByte(std::size_t offset);

// The seedable generator of the serial's random digits: numbers 0 to 32767.
class SerialRandom {
public:
    explicit SerialRandom(unsigned seed) : m_state(seed) {}
    int Next();

private:
    std::uint32_t m_state;
};

// Where a serial's digits come from; tests put fixed times and numbers here.
struct SerialSources {
    std::function<std::time_t()> calendarTime;    // seconds, for the time digits
    std::function<std::clock_t()> processorClock; // the generator's seed
    std::function<int(unsigned seed)> random;     // seeds a generator and draws one number, 0..32767
};

// time(), clock() and SerialRandom.
SerialSources DefaultSerialSources();

// Fills in the serial digits of a first block that has the marker; false when it has none.
bool FillSerialNumber(std::span<std::uint8_t> block, const SerialSources& sources);

} // namespace varnel
