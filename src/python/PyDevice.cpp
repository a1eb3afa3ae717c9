/*
 * Turns Python's calls on one device into I/O control requests to the driver. A request method
 * checks its arguments, packs them into a small input record and calls Io, which raises a driver
 * error as a Python exception; Io goes through TryIo, which takes the handle from Connection and
 * lets the GIL go while the driver works. Bulk, control and isochronous data travels in the output
 * span in both directions. The mutex guards the backend, the handle and the closed flag but is not
 * held during a request, so Close can run while one is pending.
 */
#include "python/PyDevice.h"

#include "driver/VexaDriver.h"
#include "platform/ChipFacts.h"
#include "platform/DriverRecords.h"
#include "python/PyErrors.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace py = pybind11;

namespace varnel::python {
namespace {

constexpr std::uint8_t kDirectionIn = 0x80;

// Copies the bytes, so a request running without the GIL does not depend on memory another Python
// thread may change. The length is items times item size: four 16-bit items give 8 bytes.
std::vector<std::uint8_t> BytesOf(const py::buffer& data)
{
    const py::buffer_info info = data.request();
    const auto* first = static_cast<const std::uint8_t*>(info.ptr);
    return {first, first + info.size * info.itemsize};
}

// The pipe number as four little-endian bytes, the whole input of the bulk and pipe requests: pipe
// 2 becomes 02 00 00 00.
std::array<std::uint8_t, 4> PipeBytes(std::uint32_t pipe)
{
    std::array<std::uint8_t, 4> bytes{};
    WriteLe32(bytes, 0, pipe);
    return bytes;
}

std::uint16_t Field16(unsigned value, const char* name)
{
    if (value > 0xFFFF)
        throw py::value_error(std::string(name) + " must fit in 16 bits");
    return static_cast<std::uint16_t>(value);
}

} // namespace

Device::Device(Backend backend, std::string name, std::string where)
    : m_backend(std::move(backend)), m_name(std::move(name)), m_where(std::move(where))
{}

std::string Device::Repr() const
{
    return "<varnel.Device " + m_name + (m_where.empty() ? "" : " (" + m_where + ")") + ">";
}

// Later requests fail in Connection with the closed error. One already waiting in TryIo holds its
// own reference to the handle, so dropping this one does not pull it away.
void Device::Close()
{
    std::lock_guard lock(m_mutex);
    m_connection.reset();
    m_backend = {};
    m_closed = true;
}

Backend Device::Owner()
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        RaiseError(m_name + ": the device is closed");
    return m_backend;
}

// Opens the handle under the mutex, so two threads making the first request share one handle. A
// failed open leaves m_connection empty, and the next request tries again.
std::shared_ptr<DriverConnection> Device::Connection()
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        RaiseError(m_name + ": the device is closed");
    if (!m_connection) {
        int error = 0;
        m_connection = m_backend.driver->Open(m_name, error);
        if (!m_connection)
            RaiseDriverError(error ? error : ENOENT, m_name);
    }
    return m_connection;
}

int Device::TryIo(std::uint32_t code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                  std::uint32_t& returned)
{
    // Connection can raise, which needs the GIL, so it comes before the release. The local
    // shared_ptr keeps the handle alive until IoControl returns, even if Close or
    // FollowRenumeration resets the member meanwhile.
    const std::shared_ptr<DriverConnection> connection = Connection();
    py::gil_scoped_release unlocked;
    return connection->IoControl(code, input, output, returned);
}

std::uint32_t Device::Io(std::uint32_t code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output)
{
    std::uint32_t returned = 0;
    if (const int error = TryIo(code, input, output, returned))
        RaiseDriverError(error, m_name);
    return returned;
}

std::uint64_t Device::Arrival()
{
    const auto number = VexaDriver::NumberFromName(m_name);
    for (const VexaDriver::Presence& presence : Owner().driver->Present()) {
        if (number && presence.number == *number)
            return presence.arrival;
    }
    return 0;
}

// Polls until one of three things holds. With 7 as the arrival before, reading 9 ends the wait at
// once, 7 ends it only when the time to leave is over, and 0 means the device is off the bus, so
// the loop goes on until it returns or ten seconds have passed.
void Device::FollowRenumeration(std::uint64_t arrivalBefore)
{
    using namespace std::chrono;
    const auto start = steady_clock::now();
    // A simulated board re-enumerates as its firmware starts; real hardware a moment later.
    const Backend backend = Owner();
    const auto leaving = backend.sim ? seconds(0) : seconds(1);
    {
        py::gil_scoped_release unlocked;
        const VexaDriver& driver = *backend.driver;
        for (;;) {
            // The change count is read before the arrival, so a change between the two reads is
            // newer than 'seen' and is not slept through.
            const std::uint64_t seen = driver.PresenceChanges();
            const std::uint64_t arrival = Arrival();
            const auto waited = steady_clock::now() - start;
            // Back under a new arrival, or still the same device after a second: done.
            if ((arrival != 0 && arrival != arrivalBefore) || (arrival == arrivalBefore && waited >= leaving) ||
                waited >= seconds(10))
                break;
            driver.WaitForPresenceChange(seen, milliseconds(50));
        }
    }
    std::lock_guard lock(m_mutex);
    // Dropped on each outcome, the ten-second limit included: the old handle was opened on the
    // device as it was before, and the next request opens a new one by name.
    m_connection.reset();
}

py::bytes Device::DeviceDescriptor()
{
    std::array<char, kDeviceDescriptorSize> desc{};
    const std::uint32_t got =
        Io(IoctlCode::DeviceDescriptor, {}, std::span(reinterpret_cast<std::uint8_t*>(desc.data()), desc.size()));
    return py::bytes(desc.data(), got);
}

void Device::RepeatDeviceDescriptor(std::size_t count)
{
    // Takes the handle once and calls IoControl directly, so the loop pays neither for the mutex
    // nor for releasing the GIL on each pass.
    const std::shared_ptr<DriverConnection> connection = Connection();
    std::array<std::uint8_t, kDeviceDescriptorSize> desc{};
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t returned = 0;
        if (const int error = connection->IoControl(IoctlCode::DeviceDescriptor, {}, desc, returned))
            RaiseDriverError(error, m_name);
    }
}

py::list Device::Pipes()
{
    std::vector<std::uint8_t> record(kPipeInfoSize);
    const std::uint32_t got = Io(IoctlCode::PipeInfo, {}, record);
    record.resize(got);
    py::list pipes;
    // Indexed by transfer type as USB numbers it, 0 to 3, so the order must stay.
    static const char* const kTypes[] = {"control", "isochronous", "bulk", "interrupt"};
    for (std::uint32_t i = 0; i < PipeInfoLayout::PipeCount(record); ++i) {
        const auto entry = PipeInfoLayout::Entry(record, i);
        if (!entry)
            break;
        py::dict pipe;
        pipe["pipe"] = i;
        pipe["endpoint"] = entry->endpointAddress;
        pipe["direction"] = entry->IsIn() ? "in" : "out";
        pipe["type"] = entry->pipeType < 4 ? kTypes[entry->pipeType] : "unknown";
        pipe["max_packet"] = entry->maxPacketSize;
        pipes.append(pipe);
    }
    return pipes;
}

std::uint32_t Device::Control(bool in, unsigned requestType, unsigned request, unsigned value, unsigned index,
                              std::span<std::uint8_t> data)
{
    if (requestType > 0xFF || request > 0xFF)
        throw py::value_error("request_type and request are single bytes");
    if (((requestType & kDirectionIn) != 0) != in)
        throw py::value_error(in ? "control_in needs a request_type with bit 7 set (device to host)"
                                 : "control_out needs a request_type with bit 7 clear (host to device)");
    ControlTransferRecord record;
    record.direction = in ? 1 : 0;
    // Splits bmRequestType: 0xC1 gives type 2 (vendor) from bits 6 and 5 and recipient 1
    // (interface) from the low five bits. Bit 7 has already been matched against 'in'.
    record.requestType = static_cast<std::uint8_t>((requestType >> 5) & 0x03);
    record.recipient = static_cast<std::uint8_t>(requestType & 0x1F);
    record.request = static_cast<std::uint8_t>(request);
    record.value = Field16(value, "value");
    record.index = Field16(index, "index");
    return Io(IoctlCode::VendorOrClassRequest, record.Encode(), data);
}

py::bytes Device::ControlIn(unsigned requestType, unsigned request, unsigned value, unsigned index,
                            std::uint32_t length)
{
    // The length is checked before memory is set aside, so a huge one fails without an allocation.
    std::vector<std::uint8_t> data(Field16(length, "length"));
    const std::uint32_t got = Control(true, requestType, request, value, index, data);
    return py::bytes(reinterpret_cast<const char*>(data.data()), got);
}

std::uint32_t Device::ControlOut(unsigned requestType, unsigned request, unsigned value, unsigned index,
                                 const py::buffer& data)
{
    std::vector<std::uint8_t> bytes = BytesOf(data);
    // Capped before the cast to unsigned: a size of 0x100000005 would turn into 5 and pass, while
    // 0x10000 is refused by Field16. The call is made for its check alone.
    Field16(static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 0x10000)), "data length");
    return Control(false, requestType, request, value, index, bytes);
}

std::uint32_t Device::BulkWrite(std::uint32_t pipe, const py::buffer& data)
{
    // The driver sends what its output buffer holds.
    std::vector<std::uint8_t> bytes = BytesOf(data);
    return Io(IoctlCode::BulkWrite, PipeBytes(pipe), bytes);
}

py::bytes Device::BulkRead(std::uint32_t pipe, std::uint32_t length)
{
    std::vector<std::uint8_t> data(length);
    const std::uint32_t got = Io(IoctlCode::BulkRead, PipeBytes(pipe), data);
    return py::bytes(reinterpret_cast<const char*>(data.data()), got);
}

py::list Device::IsoRead(std::uint32_t pipe, std::uint32_t packetSize, std::uint32_t packets,
                         std::uint32_t framesPerBuffer, std::uint32_t bufferCount)
{
    const IsoTransferRecord record{pipe, packetSize, packets, framesPerBuffer, bufferCount};
    const std::uint64_t dataSize = std::uint64_t{packetSize} * packets;
    // Room for the packets' data followed by a record for each, counted in 64 bits so that 65536
    // packets of 65536 bytes are refused instead of wrapping to a small size.
    const std::uint64_t size = (std::uint64_t{packetSize} + kIsoPacketRecordSize) * packets;
    if (packets == 0 || size > 0xFFFFFFFFu)
        throw py::value_error("packets must be 1 or more and the transfer below 4 GB");
    std::vector<std::uint8_t> out(size);
    Io(IoctlCode::IsoRead, record.Encode(), out);
    py::list result;
    for (std::uint32_t i = 0; i < packets; ++i) {
        // After the data, one record per packet: where it lies, how long it came, its status.
        const std::size_t at = dataSize + std::size_t{i} * kIsoPacketRecordSize;
        const std::uint32_t offset = ReadLe32(out, at);
        // The length is capped at the packet size, and a packet reaching past the data area ends
        // the list. With 3 packets of 100 bytes, offset 200 and length 100 just fit in 300; offset
        // 250 and length 60 do not.
        const std::uint32_t length = std::min(ReadLe32(out, at + 4), packetSize);
        if (offset + std::uint64_t{length} > dataSize)
            break;
        result.append(py::bytes(reinterpret_cast<const char*>(out.data()) + offset, length));
    }
    return result;
}

void Device::IsoWrite(std::uint32_t pipe, const py::buffer& data, std::uint32_t packetSize,
                      std::uint32_t framesPerBuffer, std::uint32_t bufferCount)
{
    const std::vector<std::uint8_t> bytes = BytesOf(data);
    if (packetSize == 0 || bytes.empty())
        throw py::value_error("iso_write needs data and a packet_size above 0");
    // Rounds up, so a partial last packet counts: 1000 bytes at 300 give 4 packets. The data area
    // is then 1200 bytes, and its last 200 stay zero, as do the records behind it.
    const std::uint64_t packets = (bytes.size() + packetSize - 1) / packetSize;
    const std::uint64_t size = (std::uint64_t{packetSize} + kIsoPacketRecordSize) * packets;
    if (size > 0xFFFFFFFFu)
        throw py::value_error("the transfer must stay below 4 GB");
    const IsoTransferRecord record{pipe, packetSize, static_cast<std::uint32_t>(packets), framesPerBuffer, bufferCount};
    std::vector<std::uint8_t> out(size);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    Io(IoctlCode::IsoWrite, record.Encode(), out);
}

void Device::ResetPipe(std::uint32_t pipe)
{
    Io(IoctlCode::ResetPipe, PipeBytes(pipe), {});
}

void Device::AbortPipe(std::uint32_t pipe)
{
    Io(IoctlCode::AbortPipe, PipeBytes(pipe), {});
}

void Device::SetInterface(unsigned interfaceNumber, unsigned alternateSetting)
{
    // Checked here because the casts below would turn 256 into 0.
    if (interfaceNumber > 0xFF || alternateSetting > 0xFF)
        throw py::value_error("interface and alternate setting are single bytes");
    const InterfaceSelectRecord record{static_cast<std::uint8_t>(interfaceNumber),
                                       static_cast<std::uint8_t>(alternateSetting)};
    Io(IoctlCode::SetInterface, record.Encode(), {});
}

void Device::ResetPort()
{
    Io(IoctlCode::ResetPort, {}, {});
}

// The chip's own request writes the 8051's reset register: 1 holds the CPU, 0 lets it run.
void Device::CpuReset(std::uint8_t hold)
{
    ShortVendorRecord record;
    record.request = chip::kChipRequest;
    record.value = chip::kCpuResetRegister;
    record.length = 1;
    record.data = hold;
    Io(IoctlCode::ShortVendorRequest, record.Encode(), {});
}

void Device::Hold()
{
    CpuReset(1);
}

void Device::Run()
{
    CpuReset(0);
}

std::uint32_t Device::WriteInternal(std::uint32_t address, std::span<const std::uint8_t> bytes)
{
    // Summed in 64 bits, since an address near 4 GB would otherwise wrap around and pass. One byte
    // at 0x1FFF fits, two do not. The check also keeps the 16-bit cast below from losing anything.
    if (address + std::uint64_t{bytes.size()} > chip::kInternalMemorySize)
        throw py::value_error("internal memory ends at 0x1FFF");
    std::array<std::uint8_t, 2> where{};
    WriteLe16(where, 0, static_cast<std::uint16_t>(address));
    // The driver writes what its output buffer holds.
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    return Io(IoctlCode::Download, where, copy);
}

} // namespace varnel::python
