// The I/O controls of the Vexa driver, each as requests on the device's USB interface.
#include "driver/DeviceAttachment.h"
#include "driver/PipeTable.h"
#include "driver/UrbStatusCode.h"
#include "platform/ChipFacts.h"
#include "platform/DriverRecords.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace varnel {
namespace {

constexpr std::size_t kDownloadPiece = 4096;
constexpr std::size_t kMaxDataStage = 0xFFFF; // wLength is 16 bits
// Pipe numbers and the remembered alternate setting refer to this interface alone.
constexpr std::uint8_t kInterface0 = 0;

// The masks keep an oversized type or recipient from a caller's record out of the neighbouring
// bits. For example (true, 1, 1) gives 0x80 | 0x20 | 0x01 = 0xA1, and (false, 2, 0) gives 0x40.
std::uint8_t RequestTypeByte(bool deviceToHost, std::uint8_t type, std::uint8_t recipient)
{
    return static_cast<std::uint8_t>((deviceToHost ? UsbRequestType::kIn : 0) | ((type & 0x03) << 5) |
                                     (recipient & 0x1F));
}

// A buffer under 4 bytes gets EINVAL with 'returned' left at the 0 IoControl gave it; in a longer
// one only the first 4 bytes are written.
int Put32(std::uint32_t value, std::span<std::uint8_t> out, std::uint32_t& returned)
{
    if (out.size() < 4)
        return EINVAL;
    WriteLe32(out, 0, value);
    returned = 4;
    return 0;
}

} // namespace

// Wraps Dispatch in what holds for each control: departure, abort and the gate are checked before
// it, and the outcome is kept for LastUrbStatus and the log after it. 'returned' is cleared up
// front because handlers without output never set it.
int VexaConnection::IoControl(std::uint32_t code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                              std::uint32_t& returned)
{
    returned = 0;
    if (!m_at->present)
        return ENODEV;
    if (m_at->aborted)
        return ECANCELED;
    if (m_at->watch.gate) {
        // A gate error ends the control before the device sees it, and neither the last status nor
        // the log changes.
        if (const int error = m_at->watch.gate())
            return error;
    }
    const int error = Dispatch(code, input, output, returned);
    // The device may have left while the request ran, so presence is checked again and ENODEV
    // replaces whatever result came back.
    if (error == ENODEV || !m_at->present)
        return ENODEV;
    // Reading the last status must not replace it, or a second read would report on the first. An
    // error with no matching status leaves the earlier one in place.
    if (code != IoctlCode::LastUrbStatus) {
        if (const auto status = UrbStatusForError(error))
            m_at->lastUrbStatus.store(*status, std::memory_order_relaxed);
    }
    if (m_at->watch.log) {
        DriverRequest entry = DriverRequest::Decode(code, input, static_cast<std::uint32_t>(output.size()));
        entry.error = error;
        entry.returned = returned;
        m_at->watch.log->Add(std::move(entry));
    }
    return error;
}

// Paired codes share a handler: the bool given to Bulk and Iso is true for reads from the device,
// and PipeControl gets the code itself to tell reset from abort. An unknown code yields ENOTTY
// without a request to the device.
int VexaConnection::Dispatch(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                             std::uint32_t& returned)
{
    switch (code) {
    case IoctlCode::PipeInfo: return PipeInfo(out, returned);
    case IoctlCode::DeviceDescriptor: return GetDescriptor(UsbDescriptorType::kDevice, 0, 0, out, returned);
    case IoctlCode::ConfigDescriptor: return GetDescriptor(UsbDescriptorType::kConfiguration, 0, 0, out, returned);
    case IoctlCode::StringDescriptor: return StringDescriptor(in, out, returned);
    case IoctlCode::SetInterface: return SetInterface(in);
    case IoctlCode::ResetPipe:
    case IoctlCode::AbortPipe: return PipeControl(code, in);
    case IoctlCode::ResetPort: return ResetPort();
    case IoctlCode::BulkRead: return Bulk(true, in, out, returned);
    case IoctlCode::BulkWrite: return Bulk(false, in, out, returned);
    case IoctlCode::IsoRead: return Iso(true, in, out, returned);
    case IoctlCode::IsoWrite: return Iso(false, in, out, returned);
    case IoctlCode::FrameNumber: return FrameNumber(out, returned);
    case IoctlCode::LastUrbStatus: return LastUrbStatus(out, returned);
    case IoctlCode::Download: return Download(in, out, returned);
    case IoctlCode::ShortVendorRequest: return ShortVendor(in);
    case IoctlCode::VendorOrClassRequest: return VendorOrClass(in, out, returned);
    default: return ENOTTY;
    }
}

std::uint8_t VexaConnection::AltSetting()
{
    // Another thread may be storing a new setting in SetInterface or ResetPort.
    std::lock_guard lock(m_at->mutex);
    return m_at->altSetting;
}

// The pipe a 32-bit pipe number names in the current setting.
std::optional<UsbPipe> VexaConnection::PipeAt(std::span<const std::uint8_t> in)
{
    if (in.size() < 4)
        return std::nullopt;
    const std::uint32_t number = ReadLe32(in, 0);
    // The pipe list is worked out anew on each call, so the same number can name another endpoint
    // once SetInterface has changed the setting. Numbers count from 0: with three pipes, 3 is
    // already out of range.
    const auto pipes = PipesOf(m_at->io->ConfigDescriptor(), kInterface0, AltSetting());
    if (!pipes || number >= pipes->size())
        return std::nullopt;
    return (*pipes)[number];
}

int VexaConnection::PipeInfo(std::span<std::uint8_t> out, std::uint32_t& returned)
{
    // Read once, so the pipe list and the setting written beside it agree even if another thread
    // changes the setting in between.
    const std::uint8_t alt = AltSetting();
    const auto pipes = PipesOf(m_at->io->ConfigDescriptor(), kInterface0, alt);
    if (!pipes)
        return EIO;
    const std::size_t size = PipeInfoSize(pipes->size());
    if (out.size() < size)
        return EINVAL;
    WritePipeInfo(*pipes, kInterface0, alt, out);
    returned = static_cast<std::uint32_t>(size);
    return 0;
}

// wValue holds the type in its high byte and the index in its low byte: type 3 with index 2 gives
// 0x0302. An output buffer longer than 0xFFFF bytes is offered only up to that size instead of
// being refused, and the device's own count ends up in 'returned'.
int VexaConnection::GetDescriptor(std::uint8_t type, std::uint8_t index, std::uint16_t language,
                                  std::span<std::uint8_t> out, std::uint32_t& returned)
{
    const UsbSetup setup{UsbRequestType::kIn, UsbStandardRequest::kGetDescriptor,
                         static_cast<std::uint16_t>((type << 8) | index), language};
    return m_at->io->ControlTransfer(setup, out.first(std::min(out.size(), kMaxDataStage)), m_timeouts.standardRequest,
                                     returned);
}

int VexaConnection::StringDescriptor(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                     std::uint32_t& returned)
{
    const auto record = StringRequestRecord::Decode(in);
    if (!record)
        return EINVAL;
    return GetDescriptor(UsbDescriptorType::kString, record->index, record->languageId, out, returned);
}

int VexaConnection::SetInterface(std::span<const std::uint8_t> in)
{
    const auto record = InterfaceSelectRecord::Decode(in);
    if (!record)
        return EINVAL;
    // A setting that the configuration does not describe is refused here, before the device is
    // asked.
    if (!PipesOf(m_at->io->ConfigDescriptor(), record->interfaceNumber, record->alternateSetting))
        return EINVAL;
    if (const int error = m_at->io->SetAltSetting(record->interfaceNumber, record->alternateSetting))
        return error;
    // Stored only once the device has accepted the change, since PipeAt and PipeInfo pick their
    // pipes by it. Other interfaces are switched without being remembered. The lock is not held
    // during the device call.
    if (record->interfaceNumber == kInterface0) {
        std::lock_guard lock(m_at->mutex);
        m_at->altSetting = record->alternateSetting;
    }
    return 0;
}

int VexaConnection::PipeControl(std::uint32_t code, std::span<const std::uint8_t> in)
{
    const auto pipe = PipeAt(in);
    if (!pipe)
        return EINVAL;
    // Dispatch sends only ResetPipe and AbortPipe here, so anything but a reset is an abort.
    return code == IoctlCode::ResetPipe ? m_at->io->ClearHalt(pipe->endpointAddress)
                                        : m_at->io->CancelEndpoint(pipe->endpointAddress);
}

int VexaConnection::ResetPort()
{
    // A failed reset returns early and leaves the remembered setting alone.
    if (const int error = m_at->io->ResetPort())
        return error;
    // A reset device is back in its default setting.
    std::lock_guard lock(m_at->mutex);
    m_at->altSetting = 0;
    return 0;
}

int VexaConnection::Bulk(bool read, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                         std::uint32_t& returned)
{
    const auto pipe = PipeAt(in);
    // Interrupt pipes take the same path as bulk ones. The direction must match the control code,
    // because BulkTransfer goes by the endpoint address alone. 'out' is the data buffer both ways;
    // for a write it holds the bytes to send.
    if (!pipe || (pipe->pipeType != PipeType::kBulk && pipe->pipeType != PipeType::kInterrupt) || pipe->IsIn() != read)
        return EINVAL;
    return m_at->io->BulkTransfer(pipe->endpointAddress, out, m_timeouts.bulk, returned);
}

int VexaConnection::Iso(bool read, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                        std::uint32_t& returned)
{
    const auto record = IsoTransferRecord::Decode(in);
    if (!record)
        return EINVAL;
    // The record begins with the pipe number, so PipeAt can read it straight from the input.
    const auto pipe = PipeAt(in.first(4));
    if (!pipe || pipe->pipeType != PipeType::kIsochronous || pipe->IsIn() != read)
        return EINVAL;
    const std::uint64_t packets = record->packetCount;
    const std::uint64_t dataSize = std::uint64_t{record->packetSize} * packets;
    // The buffer must hold the data and one result record per packet behind it. With 8 packets of
    // 1024 bytes the data takes 8192 bytes, and the records start at offset 8192.
    const std::uint64_t size = (std::uint64_t{record->packetSize} + kIsoPacketRecordSize) * packets;
    if (packets == 0 || size > out.size())
        return EINVAL;
    const IsoLayout layout{record->packetSize, record->packetCount, record->framesPerBuffer, record->bufferCount};
    std::vector<IsoPacketResult> results(packets);
    const int error =
        m_at->io->IsoTransfer(pipe->endpointAddress, out.first(dataSize), layout, results, m_timeouts.isochronous);
    // A failure of the whole transfer leaves the records unwritten and 'returned' at 0. Failures
    // of single packets are reported in their records instead.
    if (error)
        return error;
    // After the data, one record per packet: where it lies, how long it came, its status.
    for (std::uint64_t i = 0; i < packets; ++i) {
        const std::size_t at = dataSize + i * kIsoPacketRecordSize;
        // Packets lie at fixed distances however short they came: with 1024-byte packets, number 2
        // is at offset 2048 even if number 1 carried 10 bytes.
        WriteLe32(out, at, static_cast<std::uint32_t>(i * record->packetSize));
        WriteLe32(out, at + 4, results[i].length);
        WriteLe32(out, at + 8, UrbStatusForError(results[i].status).value_or(0));
    }
    returned = static_cast<std::uint32_t>(size);
    return 0;
}

int VexaConnection::FrameNumber(std::span<std::uint8_t> out, std::uint32_t& returned)
{
    // Checked before the device is asked, so a short buffer costs no request.
    if (out.size() < 4)
        return EINVAL;
    std::uint32_t frame = 0;
    if (const int error = m_at->io->FrameNumber(frame))
        return error;
    return Put32(frame, out, returned);
}

int VexaConnection::LastUrbStatus(std::span<std::uint8_t> out, std::uint32_t& returned)
{
    return Put32(m_at->lastUrbStatus.load(std::memory_order_relaxed), out, returned);
}

// Internal memory through the chip's 0xA0 request, in pieces the chip takes at once.
int VexaConnection::Download(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::uint32_t& returned)
{
    if (in.size() < 2)
        return EINVAL;
    const std::uint32_t address = ReadLe16(in, 0);
    // The whole range is checked before the first piece goes out, so a bad range writes nothing.
    // The address is held in 32 bits to keep the sum from wrapping at 16: 0xFFFF plus 2 gives
    // 0x10001.
    if (address + out.size() > chip::kInternalMemorySize)
        return EINVAL;
    const std::uint8_t type = RequestTypeByte(false, 2, 0);
    for (std::size_t done = 0; done < out.size();) {
        // For 10000 bytes at 0x1000 the pieces are 4096, 4096 and 1808 bytes, sent to 0x1000,
        // 0x2000 and 0x3000. An empty buffer sends nothing and succeeds.
        const std::size_t piece = std::min(kDownloadPiece, out.size() - done);
        const UsbSetup setup{type, chip::kChipRequest, static_cast<std::uint16_t>(address + done), 0};
        std::uint32_t sent = 0;
        if (const int error =
                m_at->io->ControlTransfer(setup, out.subspan(done, piece), m_timeouts.vendorRequest, sent))
            return error;
        done += piece;
        // Updated after each piece, so if a later one fails the count still tells how much was
        // sent.
        returned = static_cast<std::uint32_t>(done);
    }
    return 0;
}

int VexaConnection::ShortVendor(std::span<const std::uint8_t> in)
{
    const auto record = ShortVendorRecord::Decode(in);
    if (!record)
        return EINVAL;
    const bool deviceToHost = record->direction != 0;
    const UsbSetup setup{RequestTypeByte(deviceToHost, 2, 0), record->request, record->value, record->index};
    // The data stage is one byte in either direction. It needs a copy because ControlTransfer
    // takes a writable buffer and the decoded record is const.
    std::uint8_t data = record->data;
    std::uint32_t transferred = 0;
    return m_at->io->ControlTransfer(setup, std::span(&data, 1), m_timeouts.vendorRequest, transferred);
}

int VexaConnection::VendorOrClass(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                  std::uint32_t& returned)
{
    const auto record = ControlTransferRecord::Decode(in);
    // Too long a buffer is refused rather than cut, unlike in GetDescriptor: a shortened data
    // stage would be a different request from the one the caller made.
    if (!record || out.size() > kMaxDataStage)
        return EINVAL;
    const UsbSetup setup{RequestTypeByte(record->direction != 0, record->requestType, record->recipient),
                         record->request, record->value, record->index};
    return m_at->io->ControlTransfer(setup, out, m_timeouts.vendorRequest, returned);
}

} // namespace varnel
