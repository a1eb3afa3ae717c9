/*
 * Carries out the control operations that move no bulk data: pipe, port and processor resets,
 * choosing an interface setting, and reading the frame number or last URB status. Each opens the
 * device through OpContext, makes a single I/O control and writes its lines to the request's
 * output. Most ignore the result of Open, because Call returns false without an open device and
 * the failure then shows there.
 */
#include "device/OpContext.h"

#include "platform/ChipFacts.h"
#include "platform/StrFormat.h"

namespace varnel {
namespace {

// Vendor request 0xA0 at 0x7F92 writes the 8051's reset register: 1 holds it, 0 lets it run.

void ToggleCpuReset(OpContext& op, std::uint8_t hold)
{
    // The line is written before the device is opened, so it heads the output even when opening
    // fails.
    op.Write("Toggle 8051 Reset");
    op.Open();
    ShortVendorRecord record;
    record.request = chip::kChipRequest;
    record.value = chip::kCpuResetRegister;
    record.index = 0;
    record.length = 1;
    record.direction = 0;
    record.data = hold;
    if (!op.Call(IoctlCode::ShortVendorRequest, record.Encode(), {})) {
        op.Write("Reset Failed");
        op.WriteLastError();
    }
}

// A 32-bit number read by an I/O control into a zeroed buffer.
bool Read32(OpContext& op, std::uint32_t code, std::uint32_t& value)
{
    // The buffer starts at zero, so bytes the driver does not fill read as 0. The value is set
    // even on failure; callers use it only when the result is true.
    std::array<std::uint8_t, 4> bytes{};
    const bool ok = op.Call(code, {}, bytes);
    value = ReadLe32(bytes, 0);
    return ok;
}

} // namespace

void RunResetPipe(OpContext& op)
{
    op.Open();
    op.Write(StrFormat("Reset Pipe: Pipe=%x", op.Request().m_nPipe));
    op.Call(IoctlCode::ResetPipe, Le32Bytes(op.Request().m_nPipe), {});
}

void RunAbortPipe(OpContext& op)
{
    op.Open();
    op.Write(StrFormat("Abort Pipe: Pipe=%x", op.Request().m_nPipe));
    op.Call(IoctlCode::AbortPipe, Le32Bytes(op.Request().m_nPipe), {});
}

void RunSetInterface(OpContext& op)
{
    op.Open();
    const InterfaceSelectRecord record{static_cast<std::uint8_t>(op.Request().m_nInterface),
                                       static_cast<std::uint8_t>(op.Request().m_nAltSetting)};
    op.Write(StrFormat("Set Interface: Interface=%x: Alt Setting=%x", record.interfaceNumber, record.alternateSetting));
    op.Call(IoctlCode::SetInterface, record.Encode(), {});
}

void RunResetHold(OpContext& op)
{
    ToggleCpuReset(op, 1);
}

void RunResetRelease(OpContext& op)
{
    ToggleCpuReset(op, 0);
}

void RunGetUrbStatus(OpContext& op)
{
    op.Open();
    std::uint32_t status = 0;
    if (!Read32(op, IoctlCode::LastUrbStatus, status)) {
        op.Write("Get Last Error Failed");
        return;
    }
    op.Write(StrFormat("Last URB Error = 0x%x%s", status, FormatUrbStatus(status).c_str()));
}

void RunGetCurrentFrame(OpContext& op)
{
    // Stops here when the device does not open, so the output has the open failure alone, without
    // a second line about the frame number.
    if (!op.Open())
        return;
    std::uint32_t frame = 0;
    if (!Read32(op, IoctlCode::FrameNumber, frame)) {
        op.Write("GetFrameNum failed");
        return;
    }
    op.Write(StrFormat("Current Frame Number: %lu", static_cast<unsigned long>(frame)));
}

void RunResetPort(OpContext& op)
{
    op.Open();
    op.Write("Reset Port");
    if (!op.Call(IoctlCode::ResetPort, {}, {})) {
        op.Write("RESETPIPE failed");
        op.WriteLastError();
        return;
    }
    op.Write("RESETPIPE passed");
}

} // namespace varnel
