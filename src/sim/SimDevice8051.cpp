// The 8051 side of a simulated device: its memories, the reset register, and the vendor
// requests that the chip itself or the running firmware serve.
#include "sim/FirmwareIdentity.h"
#include "sim/SimDevice.h"
#include "sim/SimIds.h"

#include <cerrno>

namespace varnel {
namespace {

constexpr std::uint8_t kLoaderEeprom = 0xA2;    // boot EEPROM write (OUT) and read (IN)
constexpr std::uint8_t kLoaderExternal = 0xA3;  // external memory write
constexpr std::uint16_t kCpuResetRegister = 0x7F92;
constexpr std::size_t kEepromPage = 64;
constexpr auto kEepromPageWrite = std::chrono::milliseconds(5);

} // namespace

// 0xA0: the chip's own access to internal RAM and to the 8051 reset register.
SimDevice::Outcome SimDevice::ChipRequest(bool deviceToHost, std::uint16_t value, std::span<std::uint8_t> data,
                                          std::uint32_t& transferred)
{
    std::lock_guard lock(m_mutex);
    if (value == kCpuResetRegister && data.size() == 1) {
        if (deviceToHost)
            data[0] = m_held ? 1 : 0;
        else
            SetCpuHeld((data[0] & 1) != 0);
        transferred = 1;
        return {};
    }
    if (std::size_t{value} + data.size() > kInternalMemorySize)
        return {EPIPE};
    if (deviceToHost)
        std::copy_n(m_internal.begin() + value, data.size(), data.begin());
    else
        std::copy(data.begin(), data.end(), m_internal.begin() + value);
    transferred = static_cast<std::uint32_t>(data.size());
    return {};
}

// Holding the reset stops whatever runs; releasing it starts what internal RAM holds now.
void SimDevice::SetCpuHeld(bool held)
{
    const auto renumerates = [](const std::string& name) {
        return name == sim::kCableTestName || name == sim::kBulkLoopName;
    };
    const bool renumerated = renumerates(m_firmware);
    m_held = held;
    m_firmware = held ? std::string() : sim::RecogniseFirmware(m_internal);
    m_cableTestRunning = m_firmware == sim::kCableTestName;
    if (renumerated || renumerates(m_firmware))
        ApplyIdentity();
}

// Everything but 0xA0 needs firmware; without a handler the device stalls the request.
SimDevice::Outcome SimDevice::FirmwareRequest(const UsbSetup& setup, std::span<std::uint8_t> data,
                                              std::uint32_t& transferred)
{
    bool loader = false;
    {
        std::lock_guard lock(m_mutex);
        loader = m_firmware == sim::kLoaderName;
    }
    if (!loader || (setup.requestType & UsbRequestType::kTypeMask) != UsbRequestType::kVendor)
        return {EPIPE};
    const bool deviceToHost = setup.DeviceToHost();
    if (setup.request == kLoaderEeprom)
        return EepromRequest(deviceToHost, setup.value, data, transferred);
    if (setup.request == kLoaderExternal && !deviceToHost) {
        std::lock_guard lock(m_mutex);
        if (setup.value < kInternalMemorySize || std::size_t{setup.value} + data.size() > kExternalMemorySize)
            return {EPIPE};
        std::copy(data.begin(), data.end(), m_external.begin() + setup.value);
        transferred = static_cast<std::uint32_t>(data.size());
        return {};
    }
    return {EPIPE};
}

SimDevice::Outcome SimDevice::EepromRequest(bool deviceToHost, std::uint16_t address, std::span<std::uint8_t> data,
                                            std::uint32_t& transferred)
{
    std::lock_guard lock(m_mutex);
    if (std::size_t{address} + data.size() > m_eeprom.size())
        return {EPIPE};
    transferred = static_cast<std::uint32_t>(data.size());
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
