/*
 * Maps command and control ids to their status bar prompt and tool tip through one constant table,
 * built at compile time and scanned linearly on lookup. Nothing is allocated or changed at run
 * time, so a lookup needs no earlier set-up call.
 */
#include "panel/CommandStrings.h"

#include "panel/CommandIds.h"

#include <array>

namespace varnel {

namespace {

// The id is the search key. Both texts are views of string literals, which live as long as the
// program, so copies of an entry's text stay valid.
struct Entry {
    unsigned id;
    CommandString text;
};

// Most entries show the same text in both places.
constexpr Entry Same(unsigned id, std::string_view text)
{
    // One view serves as both prompt and tool tip, in the member order of CommandString.
    return {id, {text, text}};
}

// The array's length and element type are deduced from the list, so a new row needs no count to be
// updated, but every row must be an Entry. That is why rows whose prompt and tool tip differ spell
// out the type instead of using bare braces. Keep each id to a single row: a second one would
// never be reached.
constexpr std::array kStrings = {
    // Command buttons.
    Same(Id::SendCommand, "Send Command"),
    Entry{Id::ClearOutput, {"Clear Output Window", "Clear Output"}},
    Same(Id::LoadMonitor, "Load Monitor"),
    Same(Id::GetDeviceDesc, "Get Device Descriptor"),
    Same(Id::GetConfigDesc, "Get Config Descriptor"),
    Same(Id::GetPipeInfo, "Get Pipe Info"),
    Same(Id::GetStringDesc, "Get String Descripters"),
    Same(Id::Download, "Corvid Download"),
    Same(Id::LoadEeprom, "Load EEPROM"),
    Same(Id::GetUrbStatus, "Get Last URB (USB Request Block) Error Status"),
    Same(Id::ResetHold, "CPU 8051 Reset Hold"),
    Same(Id::ResetRelease, "CPU 8051 Reset Release"),
    Same(Id::VendorRequest, "Vendor Request"),
    Same(Id::IsoTransfer, "Isochronous Transfer"),
    Same(Id::BulkTransfer, "Bulk Transfer"),
    Entry{Id::BulkLoop, {"Vexa Bulk Loop Test", "Wrap data Out and In bulk endpoint"}},
    Entry{Id::ResetPipe, {"Reset Pipe: Clears stall condition on an endpoint", "Reset Pipe"}},
    Entry{Id::AbortPipe, {"Abort Pipe: Aborts current and pending transfers", "Abort Pipe"}},
    Same(Id::FileTransfer, "File Transfer"),
    Same(Id::SetInterface, "Set Interface"),
    Same(Id::AbortPendingOps, "Abort all pending Ops"),
    // Operations bar.
    Same(Id::ComboOps, "Select USB Operation"),
    Same(Id::LabelDevice, "Driver Name"),
    Same(Id::ComboDev, "Select Driver"),
    // Vendor request bar.
    Same(Id::LabelVenReq, "Request"),
    Same(Id::VenReq, "Request"),
    Same(Id::LabelVenValue, "Value"),
    Same(Id::VenValue, "Value"),
    Same(Id::LabelVenIndex, "Index"),
    Same(Id::VenIndex, "Index"),
    Same(Id::LabelVenLength, "Length"),
    Same(Id::VenLength, "Length"),
    Same(Id::LabelVenDir, "Direction"),
    Same(Id::VenDir, "Direction"),
    Same(Id::LabelVenData, "Data"),
    Same(Id::VenData, "Data"),
    // Isochronous transfer bar.
    Same(Id::LabelIsoPipe, "Pipe"),
    Same(Id::IsoPipe, "Pipe"),
    Same(Id::LabelIsoPackets, "Packets"),
    Same(Id::IsoPackets, "Packet Count"),
    Same(Id::LabelIsoSize, "Size"),
    Same(Id::IsoSize, "Packet Size"),
    Entry{Id::LabelIsoBuffers, {"Iso Buffer Count", "Iso Buffer Count "}},
    Same(Id::IsoBuffers, "Buffer Count"),
    Same(Id::LabelIsoFrames, "Iso Packets Per Buffer"),
    Same(Id::IsoFrames, "Frames Per Buffer"),
    // Bulk transfer bar.
    Same(Id::LabelBlkPipe, "Bulk Pipe Number and Endpoint"),
    Same(Id::BlkPipe, "Pipe"),
    Same(Id::LabelBlkLength, "Length"),
    Same(Id::BlkLength, "Length"),
    Same(Id::LabelBlkData, "Data Value"),
    Same(Id::BlkData, "Data Value"),
    // Reset pipe bar.
    Same(Id::LabelResPipe, "Pipe Number"),
    Same(Id::ResPipe, "Reset Pipe Number"),
    // Set interface bar.
    Same(Id::LabelCfgInterface, "Select Interface"),
    Same(Id::CfgInterface, "Select Interface"),
    Same(Id::LabelCfgAltSetting, "Select Alternate Setting"),
    Same(Id::CfgAltSetting, "Select Alternate Setting"),
};

} // namespace

// Returns the first row with this id, by value. For example, 1024 (Id::ClearOutput) gives the
// prompt "Clear Output Window" and the tool tip "Clear Output".
std::optional<CommandString> FindCommandString(unsigned id)
{
    for (const Entry& entry : kStrings)
        if (entry.id == id)
            return entry.text;
    // Ids without a row end here, such as Id::PendingList, so callers must test the result before
    // using it.
    return std::nullopt;
}

} // namespace varnel
