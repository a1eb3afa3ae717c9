/*
 * Turns the text of the simulated device list into presets with device numbers, in two stages. The
 * text is first cut at commas and each entry checked by itself: its preset must be known or name a
 * capture, and its number must be in range. Only when every entry has passed are numbers handed
 * out, the given ones reserved before the free ones are filled in. The first problem ends the
 * parse with a reason in 'error', so a caller never gets part of a list.
 */
#include "sim/PresetList.h"

#include "platform/DriverApi.h"
#include "platform/StrFormat.h"
#include "sim/DeviceProfile.h"
#include "sim/ReplayPreset.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace varnel::sim {
namespace {

std::string_view Trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

std::vector<std::string_view> SplitCommas(std::string_view text)
{
    // Empty entries are kept: "board," gives "board" and "", and ParseItem then refuses the
    // second.
    std::vector<std::string_view> items;
    while (true) {
        const auto comma = text.find(',');
        items.push_back(Trim(text.substr(0, comma)));
        if (comma == std::string_view::npos)
            return items;
        text.remove_prefix(comma + 1);
    }
}

std::string KnownPresets()
{
    std::string list;
    for (const std::string& name : PresetNames())
        list += (list.empty() ? "" : ", ") + name;
    return list;
}

struct Item {
    std::string preset;
    std::optional<unsigned> number;
};

std::optional<Item> ParseItem(std::string_view item, std::string& error)
{
    if (item.empty()) {
        error = "empty entry in the simulated device list";
        return std::nullopt;
    }
    Item parsed;
    auto at = item.find('@');
    if (IsReplayPreset(Trim(item))) {
        // The file name may hold an '@' itself: only a last one followed by digits places it.
        at = item.rfind('@');
        if (at != std::string_view::npos &&
            !std::all_of(item.begin() + static_cast<std::ptrdiff_t>(at) + 1, item.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == ' '; }))
            at = std::string_view::npos;
    }
    parsed.preset = std::string(Trim(item.substr(0, at)));
    // "replay:" alone, or "replay:@2", has the prefix but no file.
    if (IsReplayPreset(parsed.preset) && parsed.preset.size() == kReplayPrefix.size()) {
        error = "replay: wants a capture file (replay:FILE.pcap)";
        return std::nullopt;
    }
    if (!IsReplayPreset(parsed.preset) && !FindPreset(parsed.preset)) {
        error = StrFormat("unknown simulated device preset \"%s\" (known: %s)", parsed.preset.c_str(),
                          KnownPresets().c_str());
        return std::nullopt;
    }
    if (at == std::string_view::npos)
        return parsed;
    const std::string_view digits = Trim(item.substr(at + 1));
    unsigned number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The number must use up the whole text: "2x" and "1 2" stop from_chars early and are refused,
    // as is a value too large for unsigned.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || number >= kDeviceNumbers) {
        error = StrFormat("bad device number \"%s\" in \"%s\" (0 to %u)", std::string(digits).c_str(),
                          std::string(item).c_str(), kDeviceNumbers - 1);
        return std::nullopt;
    }
    parsed.number = number;
    return parsed;
}

} // namespace

std::optional<std::vector<PresetPlacement>> ParsePresetList(std::string_view text, std::string& error)
{
    std::vector<PresetPlacement> placements;
    if (Trim(text).empty())
        return placements;
    std::vector<Item> items;
    for (std::string_view raw : SplitCommas(text)) {
        auto item = ParseItem(raw, error);
        if (!item)
            return std::nullopt;
        items.push_back(std::move(*item));
    }
    // Placed devices first, so that unplaced ones fill the gaps around them.
    std::array<bool, kDeviceNumbers> taken{};
    for (const Item& item : items) {
        if (!item.number)
            continue;
        if (taken[*item.number]) {
            error = StrFormat("device number %u is given twice", *item.number);
            return std::nullopt;
        }
        taken[*item.number] = true;
    }
    // 'next' only moves forward, since the numbers behind it are all taken. For
    // "board,board@0,board", 0 is reserved first, so the unplaced ones get 1 and 2, and the result
    // keeps list order: 1, 0, 2.
    unsigned next = 0;
    for (const Item& item : items) {
        unsigned number = 0;
        if (item.number) {
            number = *item.number;
        } else {
            while (next < kDeviceNumbers && taken[next])
                ++next;
            if (next == kDeviceNumbers) {
                error = StrFormat("more than %u simulated devices", kDeviceNumbers);
                return std::nullopt;
            }
            number = next;
            taken[next] = true;
        }
        placements.push_back({item.preset, number});
    }
    return placements;
}

} // namespace varnel::sim
