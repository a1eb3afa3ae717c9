// The 8051 side of a simulated device: its memories, the reset register, and the vendor
// requests that the chip itself or the running firmware serve.
#include "sim/FirmwareIdentity.h"
#include "sim/SimDevice.h"
#include "sim/SimIds.h"

#include <cerrno>

namespace varnel {
namespace {

constexpr std::uint8_t kChipRequest = 0xA0;     // served by the USB core, firmware or not
constexpr std::uint8_t kLoaderEeprom = 0xA2;    // boot EEPROM write (OUT) and read (IN)
constexpr std::uint8_t kLoaderExternal = 0xA3;  // external memory write
constexpr std::uint16_t kCpuResetRegister = 0x7F92;
constexpr std::uint8_t kRequestTypeVendor = 2;
constexpr std::size_t kMaxDataStage = 0xFFFF;   // wLength is 16 bits
constexpr std::size_t kEepromPage = 64;
constexpr auto kEepromPageWrite = std::chrono::milliseconds(5);

} // namespace

SimDevice::Outcome SimDevice::Download(SimRequest& log, std::span<const std::uint8_t> in,
                                       std::span<std::uint8_t> out, std::uint32_t& returned)
{
    if (in.size() < 2)
        return {EINVAL};
    log.address = ReadLe16(in, 0);
    if (std::size_t{*log.address} + out.size() > kInternalMemorySize)
        return {EINVAL};
    // Internal RAM takes writes in any state; the code runs only after the next release.
    std::lock_guard lock(m_mutex);
    std::copy(out.begin(), out.end(), m_internal.begin() + *log.address);
    returned = static_cast<std::uint32_t>(out.size());
    return {};
}

SimDevice::Outcome SimDevice::ShortVendor(SimRequest& log, std::span<const std::uint8_t> in)
{
    log.shortVendor = ShortVendorRecord::Decode(in);
    if (!log.shortVendor)
        return {EINVAL};
    std::uint8_t data = log.shortVendor->data;
    std::uint32_t ignored = 0;
    const bool deviceToHost = log.shortVendor->direction != 0;
    if (log.shortVendor->request == kChipRequest)
        return ChipRequest(deviceToHost, log.shortVendor->value, std::span(&data, 1), ignored);
    ControlTransferRecord setup;
    setup.direction = log.shortVendor->direction;
    setup.request = log.shortVendor->request;
    setup.value = log.shortVendor->value;
    setup.index = log.shortVendor->index;
    return FirmwareRequest(setup, std::span(&data, 1), ignored);
}

SimDevice::Outcome SimDevice::Vendor(SimRequest& log, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                     std::uint32_t& returned)
{
    log.control = ControlTransferRecord::Decode(in);
    if (!log.control || out.size() > kMaxDataStage)
        return {EINVAL};
    const ControlTransferRecord& setup = *log.control;
    if (setup.requestType == kRequestTypeVendor && setup.request == kChipRequest)
        return ChipRequest(setup.direction != 0, setup.value, out, returned);
    return FirmwareRequest(setup, out, returned);
}

// 0xA0: the chip's own access to internal RAM and to the 8051 reset register.
SimDevice::Outcome SimDevice::ChipRequest(bool deviceToHost, std::uint16_t value, std::span<std::uint8_t> data,
                                          std::uint32_t& returned)
{
    std::lock_guard lock(m_mutex);
    if (value == kCpuResetRegister && data.size() == 1) {
        if (deviceToHost)
            data[0] = m_held ? 1 : 0;
        else
            SetCpuHeld((data[0] & 1) != 0);
        returned = 1;
        return {};
    }
    if (std::size_t{value} + data.size() > kInternalMemorySize)
        return {EPIPE};
    if (deviceToHost)
        std::copy_n(m_internal.begin() + value, data.size(), data.begin());
    else
        std::copy(data.begin(), data.end(), m_internal.begin() + value);
    returned = static_cast<std::uint32_t>(data.size());
    return {};
}

// Holding the reset stops whatever runs; releasing it starts what internal RAM holds now.
void SimDevice::SetCpuHeld(bool held)
{
    m_held = held;
    m_firmware = held ? std::string() : sim::RecogniseFirmware(m_internal);
    const bool cable = m_firmware == sim::kCableTestName;
    const bool renumerate = cable || m_cableTestRunning;
    m_cableTestRunning = cable;
    if (renumerate)
        ApplyIdentity();
}

// Everything but 0xA0 needs firmware; without a handler the device stalls the request.
SimDevice::Outcome SimDevice::FirmwareRequest(const ControlTransferRecord& setup, std::span<std::uint8_t> data,
                                              std::uint32_t& returned)
{
    bool loader = false;
    {
        std::lock_guard lock(m_mutex);
        loader = m_firmware == sim::kLoaderName;
    }
    if (!loader || setup.requestType != kRequestTypeVendor)
        return {EPIPE};
    const bool deviceToHost = setup.direction != 0;
    if (setup.request == kLoaderEeprom)
        return EepromRequest(deviceToHost, setup.value, data, returned);
    if (setup.request == kLoaderExternal && !deviceToHost) {
        std::lock_guard lock(m_mutex);
        if (setup.value < kInternalMemorySize || std::size_t{setup.value} + data.size() > kExternalMemorySize)
            return {EPIPE};
        std::copy(data.begin(), data.end(), m_external.begin() + setup.value);
        returned = static_cast<std::uint32_t>(data.size());
        return {};
    }
    return {EPIPE};
}

SimDevice::Outcome SimDevice::EepromRequest(bool deviceToHost, std::uint16_t address, std::span<std::uint8_t> data,
                                            std::uint32_t& returned)
{
    std::lock_guard lock(m_mutex);
    if (std::size_t{address} + data.size() > m_eeprom.size())
        return {EPIPE};
    returned = static_cast<std::uint32_t>(data.size());
    if (deviceToHost) {
        std::copy_n(m_eeprom.begin() + address, data.size(), data.begin());
        return {};
    }
    if (data.empty())
        return {};
    const std::vector<std::uint8_t> before = m_eeprom;
    std::copy(data.begin(), data.end(), m_eeprom.begin() + address);
    // Write through, so a programmed device stays programmed if the process dies next. A write
    // that could not be kept fails, as a part that does not acknowledge its write cycle.
    if (!m_eepromFile.Store(m_eeprom)) {
        m_eeprom = before;
        return {EPIPE};
    }
    Outcome outcome;
    if (m_realisticTiming) {
        const std::size_t pages = (address + data.size() - 1) / kEepromPage - address / kEepromPage + 1;
        outcome.busyFor = kEepromPageWrite * static_cast<int>(pages);
    }
    return outcome;
}

} // namespace varnel
