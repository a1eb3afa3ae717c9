/*
 * Carries out the operations that move data between the request's buffer and the device: vendor
 * requests, bulk and isochronous transfers, and downloads to the chip's memory. The buffer is
 * reached through BufferFirst, which never gives more than the caller supplied. Bulk and
 * isochronous transfers take their direction from the pipe table in the shared ExecutorState, so
 * Get Pipe Info must have filled it first.
 */
#include "device/OpContext.h"

#include "platform/ChipFacts.h"
#include "platform/StrFormat.h"

#include <optional>

namespace varnel {
namespace {

// Narrows the request's 32-bit fields to the width they have in a setup packet, keeping the low
// bits: a value of 0x12345 is sent as 0x2345. The record's other fields keep their defaults.
ControlTransferRecord VendorRecord(std::uint32_t direction, std::uint32_t request, std::uint32_t value,
                                   std::uint32_t index)
{
    ControlTransferRecord record;
    record.direction = static_cast<std::uint8_t>(direction);
    record.request = static_cast<std::uint8_t>(request);
    record.value = static_cast<std::uint16_t>(value);
    record.index = static_cast<std::uint16_t>(index);
    return record;
}

// The pipe table entry a bulk or isochronous transfer goes to. A number outside the table has
// no endpoint to take the direction from: the transfer is refused before any I/O control.
std::optional<PipeEntry> TransferPipe(OpContext& op)
{
    const std::uint32_t pipe = op.Request().m_nPipe;
    auto entry = op.State().PipeAt(pipe);
    if (!entry)
        op.Write(StrFormat("Pipe %u is not in the pipe table: Get Pipe Info first", pipe));
    return entry;
}

} // namespace

void RunVendorRequest(OpContext& op)
{
    op.Write("Vendor Request");
    op.Open();
    const OpRequest& r = op.Request();
    const auto record = VendorRecord(r.m_nDirection, r.m_nRequest, r.m_nValue, r.m_nIndex).Encode();
    // A length larger than the buffer is cut to the buffer's size, and without a buffer the span
    // is empty.
    const auto data = op.BufferFirst(r.m_nLength);
    if (!op.Call(IoctlCode::VendorOrClassRequest, record, data)) {
        op.Write("Vendor Request failed");
        op.WriteLastError();
        return;
    }
    // The length asked for, not the count returned.
    if (op.Verbose())
        op.DumpAsked(data, r.m_nLength);
}

void RunBulkTransfer(OpContext& op)
{
    if (!op.Open())
        return;
    const auto pipe = TransferPipe(op);
    if (!pipe)
        return;
    const bool in = pipe->IsIn();
    const auto data = op.BufferFirst(op.Request().m_nLength);
    std::uint32_t returned = 0;
    if (!op.Call(in ? IoctlCode::BulkRead : IoctlCode::BulkWrite, Le32Bytes(op.Request().m_nPipe), data, &returned)) {
        op.Write(in ? "Read IOCTL failed" : "Write IOCTL failed");
        op.WriteLastError();
        return;
    }
    // Set only after a successful transfer. Call has already capped the count at the size of data,
    // so taking the first 'returned' bytes below stays in range.
    op.Request().m_nReturned = returned;
    op.Write(in ? "Read IOCTL passed" : "Write IOCTL passed");
    if (op.Verbose())
        op.Dump(data.first(returned));
}

void RunDownload(OpContext& op)
{
    const OpRequest& r = op.Request();
    const auto data = op.BufferFirst(r.m_nLength);
    op.Write(StrFormat("Corvid Download %u bytes: addr=%x", r.m_nLength, r.m_nAddress & 0xFFFF));
    if (op.Verbose())
        op.DumpAsked(data, r.m_nLength);
    op.Open();

    bool sent = false;
    // The address chooses the route: below kInternalMemorySize the driver's own download is used,
    // with the address as two bytes, low first. 0x1234 goes out as 34 12.
    if (op.IsOpen() && r.m_nAddress < chip::kInternalMemorySize) {
        const std::array<std::uint8_t, 2> address{static_cast<std::uint8_t>(r.m_nAddress),
                                                  static_cast<std::uint8_t>(r.m_nAddress >> 8)};
        sent = op.Call(IoctlCode::Download, address, data);
        if (!sent)
            op.WriteLastError();
    } else if (op.IsOpen()) {
        // External memory is written by the loader firmware's request, not by the driver.
        const auto record = VendorRecord(0, kLoaderExternalRequest, r.m_nAddress, 0).Encode();
        std::uint32_t returned = 0;
        sent = op.Call(IoctlCode::VendorOrClassRequest, record, data, &returned);
        if (!sent) {
            op.Write("Vendor Request failed");
            op.WriteLastError();
        } else if (op.Verbose()) {
            op.Dump(data.first(returned));
        }
    }
    if (!sent) {
        op.Write("Corvid Download failed");
        op.WriteLastError();
    }
}

void RunIsoTransfer(OpContext& op)
{
    op.Write("ISO Transfer");
    op.Open();
    const OpRequest& r = op.Request();
    const auto record =
        IsoTransferRecord{r.m_nPipe, r.m_nLength, r.m_nPacketCount, r.m_nFramesPerBuffer, r.m_nBufferCount}.Encode();
    // Each packet takes 12 bytes of status beside its data. Compared by division: even in 64
    // bits the product of the largest size and count would wrap.
    const std::uint64_t perPacket = std::uint64_t{r.m_nLength} + kIsoPacketRecordSize;
    // Rounding down does not let a transfer through that is too big. With 512-byte packets and 12
    // bytes of status each takes 524, so 8 packets need 4192: a buffer of 4192 gives 524 and fits,
    // one of 4191 gives 523 and is refused. A count of 0 is tested first to avoid dividing by it.
    const bool fits = r.m_pBuffer && (r.m_nPacketCount == 0 || perPacket <= r.m_nBufferSize / r.m_nPacketCount);
    if (!fits) {
        op.Write("Iso transfer too big! Aborted transfer.");
        return;
    }
    // Cannot wrap, because the test above has bounded the product by the buffer's size.
    const std::uint64_t transferSize = perPacket * r.m_nPacketCount;
    if (op.IsOpen()) {
        const auto pipe = TransferPipe(op);
        if (!pipe)
            return;
        // The pipe is reset before each transfer, and a failed reset ends the operation before any
        // data moves.
        if (!op.Call(IoctlCode::ResetPipe, Le32Bytes(r.m_nPipe), {})) {
            op.Write("Pipe Reset Failed");
            return;
        }
        op.Call(pipe->IsIn() ? IoctlCode::IsoRead : IoctlCode::IsoWrite, record, op.BufferFirst(transferSize));
    }
    // The last call here is the transfer itself, as a failed reset has already returned.
    if (!op.IsOpen() || !op.LastCallSucceeded()) {
        op.Write("ISO transfer failed");
        return;
    }
    op.Write("ISO transfer success");
    op.Write("Buffer Contents");
    // Shows the packets' data size without the status bytes: 4096 of the 4192 bytes in the example
    // above.
    op.Dump(op.BufferFirst(static_cast<std::uint64_t>(r.m_nLength) * r.m_nPacketCount));
}

} // namespace varnel
