#pragma once

#include "driver/DriverRequestLog.h"
#include "driver/PipeTable.h"
#include "driver/UsbDevice.h"
#include "driver/VexaDriver.h"
#include "platform/ChipFacts.h"
#include "sim/DeviceProfile.h"
#include "sim/EepromFile.h"
#include "sim/vexa/LinkCable.h"
#include "sim/vexa/VexaChip.h"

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

// One simulated Vexa device as it sits on the bus: the USB side a host talks to and a Vexa
// chip whose 8051 runs the program in its memory, with the boot EEPROM and, on a cable
// end, the link port. Every call is safe from any thread; slow or blocked calls wait
// without holding the device lock, and an unplug wakes them.
class SimDevice : public UsbDevice {
public:
    static constexpr std::size_t kInternalMemorySize = chip::kInternalMemorySize;
    static constexpr std::size_t kExternalMemorySize = 0x10000;
    // A saved memory: the 64 KB space, then whether the 8051 ran.
    static constexpr std::size_t kMemoryStateSize = kExternalMemorySize + 1;
    static constexpr std::size_t kMaxEepromSize = 0x10000;

    // 'memory' keeps the chip's memory and reset state between runs (a device's state folder).
    SimDevice(unsigned number, const sim::DeviceProfile& profile, sim::EepromFile eeprom, bool realisticTiming,
              sim::EepromFile memory = {});

    unsigned Number() const { return m_number; }
    const std::string& PresetName() const { return m_presetName; }
    // Another process has this device's state (its EEPROM file) locked: opens fail with EBUSY.
    bool StateBusy() const { return m_stateBusy; }
    // The device left the bus for good and another takes its number: its state files and
    // their lock go to that one. What this device writes from now on stays in memory.
    void LetGoOfState();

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
    // The simulated bus is bus 0, which no real host controller has; addresses follow the numbers.
    UsbBusAddress BusAddress() const override { return {0, m_number + 1}; }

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

    std::vector<std::uint8_t> InternalMemory() const;
    std::vector<std::uint8_t> ExternalMemory() const; // the 64 KB space; A3 writes from 0x2000
    std::vector<std::uint8_t> Eeprom() const;
    // 1 byte to 64 KB; new cells read 0xFF.
    bool SetEepromSize(std::size_t bytes);
    bool IsHeld() const;
    // The name in the identity block of the program that runs ("LOADER" ...), "" when held
    // or when the program carries none. Only a name: the chip runs whatever code it holds.
    std::string RunningFirmware() const;
    std::uint8_t AlternateSetting() const;
    // Every byte isochronous OUT transfers delivered since power-up (at most 4 MB).
    std::vector<std::uint8_t> IsoReceived() const;

    // The I/O controls the driver made on this device, oldest first, while recording is on
    // (the default). Switch it before the device is attached to the driver.
    std::vector<DriverRequest> RequestLog() const;
    void ClearRequestLog();
    void RecordRequests(bool on) { m_recordRequests = on; }

    void SetRealisticTiming(bool on);
    // The chip runs the time that passed since the host last touched it, as the next request
    // would first do (at most a second of it; the rest is skipped, and the trace says so).
    void CatchUp();
    // The wall clock that idle time is measured on (the steady clock by default).
    using WallClock = std::function<std::chrono::steady_clock::time_point()>;
    void SetWallClock(WallClock clock);
    // How long a bulk transfer waits for data or room before the device counts as not responding.
    void SetBulkTimeout(std::chrono::milliseconds timeout);

    // --- Debugger ---
    // Attaches a debugger to the chip, now and after every power cycle; null detaches.
    void SetChipObserver(std::shared_ptr<vexa::ChipObserver> observer);
    // Runs 'work' with the chip when no other thread uses it; false when one does.
    bool TryWithChip(const std::function<void(vexa::VexaChip&)>& work);
    // Runs the program with no host request under way, for a debugger's step: up to
    // 'budget' of simulated time, until it idles or the debugger stops it.
    void RunForDebugger(std::chrono::milliseconds budget);

    // Joins two devices as the ends of one cable (done by the backend before use).
    static void ConnectCable(const std::shared_ptr<SimDevice>& a, const std::shared_ptr<SimDevice>& b);

private:
    using Lock = std::unique_lock<std::mutex>;
    using Clock = std::chrono::steady_clock;

    // What the device answers standard requests with: the chip's own identity, or the
    // descriptor table of a program that renumerated.
    struct BusFace {
        std::vector<std::uint8_t> device;
        std::vector<std::uint8_t> config;
        std::vector<std::vector<std::uint8_t>> strings; // by index
        friend bool operator==(const BusFace&, const BusFace&) = default;
    };

    bool Current(std::uint64_t generation) const { return m_generation.load() == generation && m_plugged; }
    // Every request starts here: the generation it belongs to; ENODEV when unplugged.
    int Enter(std::uint64_t& generation);
    // The test hooks at the start of each I/O control: block-next and latency.
    int HoldOrSlow();
    // Sets m_holdsArmed from the test controls; called with m_mutex held, whenever they change.
    void UpdateHoldsArmed();
    void NotifyPlug(bool plugged);

    // Endpoint 0 (SimDeviceUsb.cpp: standard requests; SimDevice8051.cpp: the others).
    int Control(const UsbSetup& setup, std::span<std::uint8_t> data, Timeout timeout, std::uint32_t& transferred);
    int StandardRequest(const UsbSetup& setup, std::span<std::uint8_t> data, std::uint32_t& transferred);
    // Status, features, configuration and interface (SimDeviceStandard.cpp); nothing for a
    // request that is none of these.
    std::optional<int> StateRequest(const UsbSetup& setup, std::span<std::uint8_t> data, std::uint32_t& transferred);
    int CopyDescriptor(const std::vector<std::uint8_t>& d, std::span<std::uint8_t> data, std::uint32_t& transferred);
    int SelectAltSetting(std::uint8_t interfaceNumber, std::uint8_t alternateSetting);
    // The endpoint of that address in the current setting; guarded by m_mutex.
    std::optional<UsbPipe> EndpointAt(std::uint8_t address) const;
    int ChipRequest(bool deviceToHost, std::uint16_t value, std::span<std::uint8_t> data, std::uint32_t& transferred);
    int ProgramRequest(const UsbSetup& setup, std::span<std::uint8_t> data, Timeout timeout,
                       std::uint32_t& transferred);
    // Bulk endpoint 2 through the running program; waits while it has nothing for now, until
    // the host's deadline or until the endpoint has NAKed for 'nakLimit' since it last moved data.
    int ProgramBulk(std::uint64_t generation, std::uint8_t endpoint, std::span<std::uint8_t> data,
                    Clock::time_point hostDeadline, Timeout nakLimit, const std::function<bool()>& cancelled,
                    std::uint32_t& transferred);

    // The chip (SimDevice8051.cpp). Called with m_chipMutex held. Each returns 0, or the errno
    // value of a state write that failed: the request that caused it fails with it.
    int SetCpuHeld(bool held);
    void ApplyCpuHeld(bool held); // SetCpuHeld without the save
    // After the program ran: EEPROM writes to the state file, a renumeration, a halt. An
    // EEPROM write that could not be saved is undone: the part keeps what the file holds.
    int AfterChipWork();
    BusFace TableFace() const;
    BusFace ChipFace() const; // from m_identity, guarded by m_mutex
    void TraceProgram(const char* request);
    // A fresh chip with the EEPROM. With 'boot' its boot loader runs (a power-up); without,
    // it stays held for a saved memory, and only the ids come from the boot header.
    void PowerUp(std::vector<std::uint8_t> eeprom, bool boot);
    // Called with m_chipMutex held, before the chip serves the host.
    void CatchUpLocked();
    // Wall time the program spent stopped at a debugger; called with m_chipMutex held.
    std::chrono::nanoseconds HaltedTime() const;
    void TraceBoot(const vexa::BootOutcome& outcome) const;
    // The memory and whether the 8051 runs, to and from the state folder.
    int SaveMemory();
    void RestoreMemory();
    sim::UsbIdentity BootIdentity(const vexa::BootOutcome& boot) const;

    const unsigned m_number;
    const std::string m_presetName;
    const sim::DeviceProfile m_profile;
    const bool m_stateBusy;
    const Clock::time_point m_frameEpoch = Clock::now();
    std::shared_ptr<vexa::LinkCable> m_cable; // fixed after ConnectCable
    int m_cableSide = 0;

    // The chip runs one host request at a time. Lock order: m_chipMutex, then m_mutex.
    mutable std::mutex m_chipMutex;
    std::unique_ptr<vexa::VexaChip> m_chip;         // guarded by m_chipMutex
    bool m_faultTraced = false;                     // guarded by m_chipMutex
    WallClock m_wallClock;                          // guarded by m_chipMutex
    Clock::time_point m_lastTouch;                  // guarded by m_chipMutex: when the chip last ran
    std::vector<std::uint8_t> m_eepromKept;         // what the state file holds; guarded by m_chipMutex
    sim::EepromFile m_eepromFile;                   // guarded by m_chipMutex
    sim::EepromFile m_memoryFile;                   // guarded by m_chipMutex
    std::shared_ptr<vexa::ChipObserver> m_observer; // guarded by m_chipMutex
    std::chrono::nanoseconds m_haltedAtTouch{};     // the observer's halted time at m_lastTouch

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::atomic<std::uint64_t> m_generation{1};
    std::atomic<bool> m_realisticTiming;
    std::atomic<std::int64_t> m_bulkTimeoutMs{20};
    std::array<std::atomic<std::uint32_t>, 32> m_abortEpoch{}; // by endpoint number + 16 for IN

    // Changed under m_mutex; read without it where a request only asks whether to go on.
    std::atomic<bool> m_plugged{true};

    // Guarded by m_mutex.
    std::string m_firmware;
    sim::UsbIdentity m_identity; // the chip's own
    BusFace m_face;
    std::uint8_t m_altSetting = 0;
    // SET_CONFIGURATION 0 took the device back to its address state; a bus reset or a
    // renumeration ends that (the host configures the device again).
    bool m_unconfigured = false;
    std::array<bool, 32> m_stalled{};
    std::chrono::microseconds m_latency{0};
    bool m_blockNext = false;
    // Whether a latency or a block-next is set: requests look here first, without the lock.
    std::atomic<bool> m_holdsArmed{false};
    int m_blockedCalls = 0;
    std::uint64_t m_releaseEpoch = 0;
    std::vector<std::uint8_t> m_isoReceived;

    const std::shared_ptr<DriverRequestLog> m_requestLog = std::make_shared<DriverRequestLog>();
    bool m_recordRequests = true;
    std::mutex m_listenerMutex;
    PlugListener m_plugListener; // guarded by m_listenerMutex
};

} // namespace varnel
