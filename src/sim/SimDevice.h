#pragma once

#include "driver/DriverRequestLog.h"
#include "driver/UsbDevice.h"
#include "driver/VexaDriver.h"
#include "sim/BulkFifo.h"
#include "sim/DeviceProfile.h"
#include "sim/EepromFile.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace varnel {

// One simulated Vexa device as it sits on the bus: the USB side a host talks to, the 8051
// with its memories, the boot EEPROM and the firmware services that our images provide once
// they run. Every call is safe from any thread; slow or blocked calls wait without holding
// the device lock, and an unplug wakes them.
class SimDevice : public UsbDevice {
public:
    static constexpr std::size_t kInternalMemorySize = 0x2000;
    static constexpr std::size_t kExternalMemorySize = 0x10000;
    static constexpr std::size_t kMaxEepromSize = 0x10000;

    SimDevice(unsigned number, const sim::DeviceProfile& profile, sim::EepromFile eeprom, bool realisticTiming);

    unsigned Number() const { return m_number; }
    const std::string& PresetName() const { return m_presetName; }
    // Another process has this device's state (its EEPROM file) locked: opens fail with EBUSY.
    bool StateBusy() const { return m_eepromFile.Busy(); }

    // --- USB side (SimDeviceUsb.cpp, SimDevice8051.cpp) ---
    int ControlTransfer(const UsbSetup& setup, std::span<std::uint8_t> data, Timeout timeout,
                        std::uint32_t& transferred) override;
    int BulkTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data, Timeout timeout,
                     std::uint32_t& transferred) override;
    int IsoTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data, const IsoLayout& layout,
                    std::span<IsoPacketResult> packets, Timeout timeout) override;
    int ClearHalt(std::uint8_t endpoint) override;
    int SetAltSetting(std::uint8_t interfaceNumber, std::uint8_t alternateSetting) override;
    int CancelEndpoint(std::uint8_t endpoint) override;
    int ResetPort() override;
    int FrameNumber(std::uint32_t& frame) override;
    std::vector<std::uint8_t> DeviceDescriptor() override;
    std::vector<std::uint8_t> ConfigDescriptor() override;

    // --- Bus side ---
    // Told when the device comes onto the bus (true) or leaves it (false): the simulated
    // backend attaches it to the driver and detaches it. Called without the device's lock.
    using PlugListener = std::function<void(bool plugged)>;
    void SetPlugListener(PlugListener listener);
    // What the driver does for this device beside its requests: record them for RequestLog,
    // and pass each through the test controls (block-next, latency) as it begins.
    DeviceWatch Watch();

    // --- Test controls ---
    // Unplug: the device leaves the bus; handles opened before fail with ENODEV, new opens
    // with ENOENT, blocked calls wake.
    void Unplug();
    // Plug in again: a power cycle (8051 held, memories cleared, firmware gone; EEPROM kept).
    void Replug();
    bool IsPlugged() const;

    void SetLatency(std::chrono::microseconds perRequest);
    // The next request the device receives waits until ReleaseBlocked (or an unplug).
    void BlockNextCall();
    // Waits up to 'timeout' until a call is blocked; true when one is.
    bool WaitUntilBlocked(std::chrono::milliseconds timeout);
    void ReleaseBlocked();

    // Halts an endpoint (address with bit 7 for IN) until reset pipe or reset port.
    void StallEndpoint(std::uint8_t endpointAddress);
    bool IsStalled(std::uint8_t endpointAddress) const;

    std::vector<std::uint8_t> InternalMemory() const;
    std::vector<std::uint8_t> ExternalMemory() const; // the 64 KB space; A3 writes from 0x2000
    std::vector<std::uint8_t> Eeprom() const;
    // 1 byte to 64 KB; new cells read 0xFF.
    bool SetEepromSize(std::size_t bytes);
    bool IsHeld() const;
    // Name of the running firmware ("LOADER" ...), "" when none runs.
    std::string RunningFirmware() const;
    std::uint8_t AlternateSetting() const;
    // Every byte isochronous OUT transfers delivered since power-up (at most 4 MB).
    std::vector<std::uint8_t> IsoReceived() const;

    // The I/O controls the driver made on this device, oldest first.
    std::vector<DriverRequest> RequestLog() const;
    void ClearRequestLog();

    void SetRealisticTiming(bool on);
    // How long a bulk transfer waits for data or room before the device counts as not responding.
    void SetBulkTimeout(std::chrono::milliseconds timeout);

    // Joins two devices as the ends of one cable (done by the backend before use).
    static void ConnectCable(const std::shared_ptr<SimDevice>& a, const std::shared_ptr<SimDevice>& b);

private:
    struct Outcome {
        int error = 0;
        std::chrono::milliseconds busyFor{0}; // time the device takes after answering (EEPROM writes)
    };
    using Lock = std::unique_lock<std::mutex>;
    using Clock = std::chrono::steady_clock;

    bool Current(std::uint64_t generation) const { return m_generation.load() == generation && m_plugged; }
    // Every request starts here: the generation it belongs to; ENODEV when unplugged.
    int Enter(std::uint64_t& generation);
    // The test hooks at the start of each I/O control: block-next and latency.
    int HoldOrSlow();
    bool SleepInterruptibly(std::chrono::milliseconds time, std::uint64_t generation);
    void NotifyPlug(bool plugged);

    // Endpoint 0 (SimDeviceUsb.cpp: standard requests; SimDevice8051.cpp: vendor requests).
    Outcome Control(const UsbSetup& setup, std::span<std::uint8_t> data, std::uint32_t& transferred);
    int StandardRequest(const UsbSetup& setup, std::span<std::uint8_t> data, std::uint32_t& transferred);
    int CopyDescriptor(const std::vector<std::uint8_t>& d, std::span<std::uint8_t> data, std::uint32_t& transferred);
    int SelectAltSetting(std::uint8_t interfaceNumber, std::uint8_t alternateSetting);
    const sim::SimPipe* EndpointAt(std::uint8_t address) const;
    std::shared_ptr<sim::BulkFifo> InSource(std::uint8_t endpointNumber) const;

    Outcome ChipRequest(bool deviceToHost, std::uint16_t value, std::span<std::uint8_t> data,
                        std::uint32_t& transferred);
    Outcome FirmwareRequest(const UsbSetup& setup, std::span<std::uint8_t> data, std::uint32_t& transferred);
    Outcome EepromRequest(bool deviceToHost, std::uint16_t address, std::span<std::uint8_t> data,
                          std::uint32_t& transferred);
    void SetCpuHeld(bool held);
    void ApplyIdentity();
    void PowerUp();
    sim::UsbIdentity BootIdentity() const;

    const unsigned m_number;
    const std::string m_presetName;
    const sim::DeviceProfile m_profile;
    const sim::EepromFile m_eepromFile;
    const Clock::time_point m_frameEpoch = Clock::now();
    std::array<std::shared_ptr<sim::BulkFifo>, 16> m_outFifos; // by endpoint number; fixed after construction
    std::weak_ptr<SimDevice> m_cablePartner;                    // fixed after ConnectCable

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::atomic<std::uint64_t> m_generation{1};
    std::atomic<bool> m_cableTestRunning{false};
    std::atomic<bool> m_realisticTiming;
    std::atomic<std::int64_t> m_bulkTimeoutMs{20};
    std::array<std::atomic<std::uint32_t>, 32> m_abortEpoch{}; // by endpoint number + 16 for IN

    // Guarded by m_mutex.
    bool m_plugged = true;
    std::vector<std::uint8_t> m_internal;
    std::vector<std::uint8_t> m_external;
    std::vector<std::uint8_t> m_eeprom;
    bool m_held = true;
    std::string m_firmware;
    sim::UsbIdentity m_identity;
    std::uint8_t m_altSetting = 0;
    std::array<bool, 32> m_stalled{};
    std::chrono::microseconds m_latency{0};
    bool m_blockNext = false;
    int m_blockedCalls = 0;
    std::uint64_t m_releaseEpoch = 0;
    std::vector<std::uint8_t> m_isoReceived;

    const std::shared_ptr<DriverRequestLog> m_requestLog = std::make_shared<DriverRequestLog>();
    std::mutex m_listenerMutex;
    PlugListener m_plugListener; // guarded by m_listenerMutex
};

} // namespace varnel
