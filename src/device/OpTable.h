#pragma once

#include "device/OpRequest.h"
#include "platform/ChipFacts.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace varnel {

class OpContext;
using OpRoutine = void (*)(OpContext&);

// The operations' routines, by area (device/Exec*.cpp).
void RunGetDeviceDesc(OpContext& op);
void RunGetConfigDesc(OpContext& op);
void RunGetPipeInfo(OpContext& op);
void RunGetStringDesc(OpContext& op);
void RunVendorRequest(OpContext& op);
void RunBulkTransfer(OpContext& op);
void RunDownload(OpContext& op);
void RunIsoTransfer(OpContext& op);
void RunResetPipe(OpContext& op);
void RunAbortPipe(OpContext& op);
void RunSetInterface(OpContext& op);
void RunResetHold(OpContext& op);
void RunResetRelease(OpContext& op);
void RunGetUrbStatus(OpContext& op);
void RunGetCurrentFrame(OpContext& op);
void RunResetPort(OpContext& op);

// Which of the panel's pipe lists an operation picks its pipe from; the panel refuses to start
// it while that list is empty.
enum class OpPipeList { None, ResetPipes, IsoPipes };

// Everything the program knows about one operation, in one row: adding an operation is adding
// its constant in OpRequest.h and its row below.
struct OpInfo {
    OpType type = 0;
    std::string_view name;
    OpRoutine routine = nullptr;
    // How long the dispatcher waits for the worker; a vendor request with the code
    // slowRequest (when non-zero) waits slowTimeout instead.
    std::chrono::milliseconds timeout{0};
    std::uint32_t slowRequest = 0;
    std::chrono::milliseconds slowTimeout{0};
    bool inlineOnly = false; // always runs on the user-interface thread, one after the other
    OpPipeList pipes = OpPipeList::None;
    bool fromPanel = true; // the panel's SendOp starts it; others run only through the executor
};

namespace optable {

using namespace std::chrono_literals;

constexpr OpInfo Row(OpType type, std::string_view name, OpRoutine routine, OpPipeList pipes = OpPipeList::None)
{
    return {type, name, routine, 3000ms, 0, 0ms, false, pipes, true};
}

constexpr OpInfo NotFromPanel(OpInfo row)
{
    row.fromPanel = false;
    return row;
}

constexpr OpInfo InlineOnly(OpInfo row, std::chrono::milliseconds timeout)
{
    row.inlineOnly = true;
    row.timeout = timeout;
    return row;
}

constexpr OpInfo SlowRequest(OpInfo row, std::uint32_t request, std::chrono::milliseconds timeout)
{
    row.slowRequest = request;
    row.slowTimeout = timeout;
    return row;
}

} // namespace optable

// One row per operation, at the position of its type.
inline constexpr std::array<OpInfo, Op::kCount> kOpTable = {
    optable::Row(Op::GetDeviceDesc, "Get Device Desc", RunGetDeviceDesc),
    optable::Row(Op::GetConfigDesc, "Get Config Desc", RunGetConfigDesc),
    optable::Row(Op::GetPipeInfo, "Get Pipe Info", RunGetPipeInfo),
    optable::SlowRequest(optable::Row(Op::VendorRequest, "Vendor Request", RunVendorRequest),
                         kLoaderEepromRequest, // the loader's EEPROM write: slow by nature
                         std::chrono::milliseconds(48000)),
    optable::Row(Op::BulkByteTransfer, "Bulk Byte Transfer", RunBulkTransfer),
    optable::InlineOnly(optable::Row(Op::CorvidDownload, "Corvid Download", RunDownload),
                        std::chrono::milliseconds(6000)),
    optable::Row(Op::ResetPipe, "Reset Pipe", RunResetPipe, OpPipeList::ResetPipes),
    optable::Row(Op::AbortPipe, "Abort Pipe", RunAbortPipe, OpPipeList::ResetPipes),
    optable::Row(Op::IsoTransfer, "ISO Transfer", RunIsoTransfer, OpPipeList::IsoPipes),
    optable::Row(Op::SetInterface, "Set Interface", RunSetInterface),
    optable::Row(Op::ResetHold, "8051 Reset Hold", RunResetHold),
    optable::Row(Op::ResetRelease, "8051 Reset Release", RunResetRelease),
    optable::Row(Op::GetUrbStatus, "Get URB Status", RunGetUrbStatus),
    optable::NotFromPanel(optable::Row(Op::GetCurrentFrame, "Get Current Frame", RunGetCurrentFrame)),
    optable::Row(Op::GetStringDesc, "Get String Desc", RunGetStringDesc),
    optable::NotFromPanel(optable::Row(Op::ResetPort, "Reset Port", RunResetPort)),
};

// A missing row leaves a default one at the end: its type or empty name gives it away. (A
// routine's address is no constant to compare where the sanitizers instrument the build.)
constexpr bool EveryOpRowInPlace()
{
    for (std::size_t i = 0; i < kOpTable.size(); ++i) {
        if (kOpTable[i].type != i || kOpTable[i].name.empty())
            return false;
    }
    return true;
}
static_assert(EveryOpRowInPlace(), "kOpTable needs one complete row per operation, at the position of its OpType");

// The row of a type, or null for a value outside the table.
constexpr const OpInfo* FindOp(OpType type)
{
    return type < kOpTable.size() ? &kOpTable[type] : nullptr;
}

} // namespace varnel
