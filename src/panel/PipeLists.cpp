/*
 * Sorts the pipes of a record into selector lists by transfer type, formatting each entry once.
 * Position numbers come from the whole table, so they may have gaps in the bulk and isochronous
 * lists.
 */
#include "panel/PipeLists.h"

#include "platform/StrFormat.h"

namespace varnel {

std::string PipeEntryText(std::size_t position, const PipeEntry& pipe)
{
    // Position 3 with IN endpoint 2 gives "3 : Endpoint 2  IN".
    return StrFormat("%-2d: Endpoint %-2d %s", static_cast<int>(position), static_cast<int>(pipe.EndpointNumber()),
                     pipe.IsIn() ? "IN" : "OUT");
}

PipeLists BuildPipeLists(std::span<const std::uint8_t> record)
{
    PipeLists lists;
    const std::uint32_t count = PipeInfoLayout::PipeCount(record);
    if (count >= kPipeListLimit) {
        lists.tooMany = true;
        return lists;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::optional<PipeEntry> pipe = PipeInfoLayout::Entry(record, i);
        // The first unreadable entry ends the loop; earlier ones stay listed.
        if (!pipe)
            break;
        std::string text = PipeEntryText(i, *pipe);
        if (pipe->pipeType == PipeType::kBulk || pipe->pipeType == PipeType::kInterrupt)
            lists.bulk.push_back(text);
        if (pipe->pipeType == PipeType::kIsochronous)
            lists.iso.push_back(text);
        // Moved last, because the lists above still copy text.
        lists.reset.push_back(std::move(text));
    }
    return lists;
}

} // namespace varnel
