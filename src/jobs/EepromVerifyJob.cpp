// Reading a boot EEPROM back through the loader and comparing it with what it should hold.
#include "jobs/EepromVerifyJob.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace varnel {
namespace {

// Gives the offset of the first differing byte, or nothing when the two match.
std::optional<std::size_t> FirstDifference(std::span<const std::uint8_t> expected, std::span<const std::uint8_t> eeprom,
                                           bool serialCompared)
{
    if (!serialCompared)
        return FirstEepromDifference(expected, eeprom);
    // This form of mismatch takes no end for the second range, so eeprom must be at least as long
    // as expected; Run sizes its buffer to match.
    const auto difference = std::mismatch(expected.begin(), expected.end(), eeprom.begin());
    if (difference.first == expected.end())
        return std::nullopt;
    return static_cast<std::size_t>(difference.first - expected.begin());
}

} // namespace

EepromJobResult EepromVerifyJob::Run(BoardPort& port) const
{
    EepromJobResult result;
    // One buffer for the whole image: each block is read into its own offset, so an index here is
    // the same index in expected.
    std::vector<std::uint8_t> eeprom(expected.size());
    for (const EepromBlock& block : EepromBlocks(expected.size())) {
        if (stop && stop()) {
            // A stop leaves verify at NotChecked, since nothing has been compared yet.
            result.failedAt = EepromStep::Stopped;
            return result;
        }
        const auto data = std::span(eeprom).subspan(block.offset, block.length);
        const PortStatus status = port.Loader(EepromReadRequest(block), data);
        // The first failed read ends the job whatever the caller's own failure policy, because
        // bytes left unread would otherwise be compared as if they came from the EEPROM.
        if (!GoesOn(result, EepromStep::VerifyRead, status, OnFailure::Stop, block.address)) {
            result.verify = VerifyOutcome::Failed;
            return result;
        }
    }
    if (const auto difference = FirstDifference(expected, eeprom, serialCompared)) {
        result.verify = VerifyOutcome::Failed;
        result.failedAt = EepromStep::VerifyDiffers;
        result.address = static_cast<std::uint32_t>(*difference);
        return result;
    }
    result.verify = VerifyOutcome::Ok;
    return result;
}

} // namespace varnel
