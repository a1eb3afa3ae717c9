// Isochronous transfers: the packets cut into transfers of frames-per-buffer packets, with up
// to buffer-count of them in flight at once, as a streaming driver keeps the bus busy.
#include "usb/LibusbDevice.h"
#include "usb/LibusbErrors.h"
#include "usb/LibusbTransfer.h"

#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <deque>

namespace varnel {
namespace {

constexpr UsbDevice::Timeout kIsoGrace{1000};

struct IsoPiece {
    std::uint32_t firstPacket = 0;
    TransferPtr transfer;
    // On the heap, so that moving the piece into the deque after Prepare leaves the waiter at the
    // same address while its transfer is in flight.
    std::unique_ptr<TransferWaiter> waiter = std::make_unique<TransferWaiter>();
};

} // namespace

int LibusbDevice::IsoTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data, const IsoLayout& layout,
                              std::span<IsoPacketResult> packets, Timeout timeout)
{
    const HandleUse handle(*this);
    if (!handle)
        return ENODEV;
    const std::uint32_t count = layout.packetCount;
    // Ten packets with framesPerBuffer 4 go out as transfers of 4, 4 and 2; with framesPerBuffer 0
    // all ten go in one. The lower bound of 1 matters when packetCount is 0.
    const std::uint32_t perTransfer =
        std::max<std::uint32_t>(1, std::min(layout.framesPerBuffer ? layout.framesPerBuffer : count, count));
    const std::size_t inFlight = std::max<std::uint32_t>(1, layout.bufferCount);
    // The last test keeps packetSize * n within an int, which is what libusb takes as a length.
    if (packets.size() < count || data.size() < std::size_t{layout.packetSize} * count ||
        layout.packetSize > static_cast<std::uint32_t>(INT32_MAX) / std::max<std::uint32_t>(perTransfer, 1))
        return EINVAL;

    std::deque<IsoPiece> pieces;
    std::uint32_t next = 0;
    int error = 0;
    // Each round fills up the queue, then collects the oldest transfer. An error stops new
    // submissions, but the loop goes on until the queue is empty, because libusb may still be
    // writing into the buffers of the others.
    while ((next < count && !error) || !pieces.empty()) {
        while (!error && next < count && pieces.size() < inFlight) {
            const std::uint32_t n = std::min(perTransfer, count - next);
            IsoPiece piece{next, AllocateTransfer(static_cast<int>(n))};
            if (!piece.transfer) {
                error = ENOMEM;
                break;
            }
            libusb_fill_iso_transfer(piece.transfer.get(), handle.get(), endpoint,
                                     data.data() + std::size_t{layout.packetSize} * next,
                                     static_cast<int>(layout.packetSize * n), static_cast<int>(n), nullptr, nullptr, 0);
            libusb_set_iso_packet_lengths(piece.transfer.get(), layout.packetSize);
            piece.waiter->Prepare(piece.transfer.get(), timeout);
            if ((error = Submit(piece.transfer.get())))
                break;
            next += n;
            pieces.push_back(std::move(piece));
        }
        if (pieces.empty())
            break;
        IsoPiece& oldest = pieces.front();
        if (!oldest.waiter->WaitFor(timeout + kIsoGrace)) {
            // Overdue: end everything still in flight, then collect it.
            for (IsoPiece& piece : pieces)
                libusb_cancel_transfer(piece.transfer.get());
            for (IsoPiece& piece : pieces)
                piece.waiter->Wait();
            error = error ? error : ETIMEDOUT;
        }
        Forget(oldest.transfer.get());
        const libusb_transfer* t = oldest.transfer.get();
        if (!error)
            error = ErrnoFromTransferStatus(t->status);
        // Results go to the packet's place in the whole request: with 4 per transfer, packet 1 of
        // the second piece lands in packets[5]. Entries of pieces that were not submitted are left
        // untouched.
        for (int i = 0; i < t->num_iso_packets; ++i) {
            const libusb_iso_packet_descriptor& p = t->iso_packet_desc[i];
            packets[oldest.firstPacket + i] = {ErrnoFromTransferStatus(p.status), p.actual_length};
        }
        pieces.pop_front();
        // The cancelled pieces stay queued; later rounds wait for each one and forget it before it
        // is freed. The first error is kept, so their ECANCELED does not replace it.
        if (error)
            for (IsoPiece& piece : pieces)
                libusb_cancel_transfer(piece.transfer.get());
    }
    return m_gone ? ENODEV : error;
}

} // namespace varnel
