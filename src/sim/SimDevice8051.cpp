// The chip side of a simulated device: the chip's own request 0xA0 (internal memory and the
// reset register), the requests and bulk transfers that the running program serves, and
// what follows from the program's work (EEPROM contents, renumeration, a halted core).
#include "platform/StrFormat.h"
#include "platform/Trace.h"
#include "sim/Descriptors.h"
#include "sim/FirmwareIdentity.h"
#include "sim/SimDevice.h"

#include <cerrno>
#include <filesystem>

namespace varnel {
namespace {

// A bulk transfer the program cannot serve yet looks again this often.
constexpr std::chrono::milliseconds kBulkPoll{1};
// The memory file: the 64 KB memory, then 1 when the 8051 runs.

} // namespace

// 0xA0: the chip's own access to internal RAM and to the 8051 reset register, in any state.
int SimDevice::ChipRequest(bool deviceToHost, std::uint16_t value, std::span<std::uint8_t> data,
                           std::uint32_t& transferred)
{
    std::lock_guard chipLock(m_chipMutex);
    if (value == chip::kCpuResetRegister && data.size() == 1) {
        if (deviceToHost)
            data[0] = m_chip->Held() ? 1 : 0;
        else if (const int error = SetCpuHeld((data[0] & 1) != 0))
            return error;
        transferred = 1;
        return 0;
    }
    if (std::size_t{value} + data.size() > kInternalMemorySize)
        return EPIPE;
    const auto memory = m_chip->Core().Memory().subspan(value, data.size());
    if (deviceToHost) {
        std::copy(memory.begin(), memory.end(), data.begin());
    } else {
        const std::vector<std::uint8_t> before(memory.begin(), memory.end());
        std::copy(data.begin(), data.end(), memory.begin());
        if (const int error = SaveMemory()) {
            std::copy(before.begin(), before.end(), memory.begin()); // the chip keeps what was saved
            return error;
        }
    }
    transferred = static_cast<std::uint32_t>(data.size());
    return 0;
}

// Holding the reset stops the program; releasing it starts what memory holds now. A change
// the state file cannot keep is undone: the chip stays as the file says it is.
int SimDevice::SetCpuHeld(bool held)
{
    const bool wasHeld = m_chip->Held();
    ApplyCpuHeld(held);
    const int kept = AfterChipWork();
    const int saved = SaveMemory();
    if (saved != 0 && wasHeld != held)
        ApplyCpuHeld(wasHeld);
    return kept != 0 ? kept : saved;
}

void SimDevice::ApplyCpuHeld(bool held)
{
    m_chip->SetRealisticTiming(m_realisticTiming);
    m_chip->SetHeld(held);
    m_faultTraced = false;
    const auto memory = m_chip->Core().Memory().first(kInternalMemorySize);
    const std::string name = held ? std::string() : sim::FirmwareName(memory);
    std::lock_guard lock(m_mutex);
    m_firmware = name;
}

int SimDevice::SaveMemory()
{
    if (m_memoryFile.Path().empty())
        return 0;
    const auto memory = m_chip->Core().Memory();
    std::vector<std::uint8_t> state(memory.begin(), memory.end());
    state.push_back(m_chip->Held() ? 0 : 1);
    return m_memoryFile.Store(state);
}

// A device whose 8051 ran when the last run ended comes back running its program from the
// start, as after a release.
void SimDevice::RestoreMemory()
{
    if (!m_memoryFile.HasStored())
        return;
    const auto state = m_memoryFile.Load(kMemoryStateSize);
    std::copy(state.begin(), state.end() - 1, m_chip->Core().Memory().begin());
    if (state.back() == 1)
        SetCpuHeld(false);
}

// Every request but the standard ones and 0xA0 goes to the program through endpoint 0.
int SimDevice::ProgramRequest(const UsbSetup& setup, std::span<std::uint8_t> data, Timeout timeout,
                              std::uint32_t& transferred)
{
    std::lock_guard chipLock(m_chipMutex);
    m_chip->SetRealisticTiming(m_realisticTiming);
    // Abort Pipe on endpoint 0 (either direction) ends a request the program does not answer.
    const std::uint32_t outTicket = m_abortEpoch[0];
    const std::uint32_t inTicket = m_abortEpoch[16];
    const vexa::VexaChip::Result result = m_chip->Control(setup, data, timeout, [this, outTicket, inTicket] {
        return m_abortEpoch[0] != outTicket || m_abortEpoch[16] != inTicket;
    });
    transferred = result.transferred;
    if (const int kept = AfterChipWork()) {
        // A write that could not be kept fails with the disk's reason; the part keeps what it
        // held, as one that does not acknowledge its write cycle.
        transferred = 0;
        return kept;
    }
    // A loader may have written external memory.
    if (const int error = SaveMemory()) {
        transferred = 0;
        return error;
    }
    return result.error;
}

int SimDevice::ProgramBulk(std::uint64_t generation, std::uint8_t endpoint, std::span<std::uint8_t> data,
                           Clock::time_point hostDeadline, Timeout nakLimit, const std::function<bool()>& cancelled,
                           std::uint32_t& transferred)
{
    const bool read = (endpoint & 0x80) != 0;
    std::size_t moved = 0;
    Clock::time_point deadline = std::min(hostDeadline, Clock::now() + nakLimit);
    std::optional<std::chrono::nanoseconds> halted;
    while (!cancelled()) {
        vexa::VexaChip::Result result;
        {
            std::lock_guard chipLock(m_chipMutex);
            // The host's waits do not count the time the program stood at a debugger.
            if (!halted)
                halted = HaltedTime();
            CatchUpLocked();
            const auto left = std::chrono::duration_cast<Timeout>(deadline - Clock::now());
            const auto rest = data.subspan(moved);
            result = read ? m_chip->BulkIn(rest, std::max(left, Timeout(1)))
                          : m_chip->BulkOut(rest, std::max(left, Timeout(1)));
            if (const int kept = AfterChipWork())
                result.error = kept; // an EEPROM write of the program's that was not kept
            const auto stood = HaltedTime() - *halted;
            *halted += stood;
            hostDeadline += std::chrono::duration_cast<Clock::duration>(stood);
            deadline += std::chrono::duration_cast<Clock::duration>(stood);
        }
        moved += result.transferred;
        transferred = static_cast<std::uint32_t>(moved);
        if (result.error != EAGAIN)
            return result.error;
        if (result.transferred > 0)
            deadline = std::min(hostDeadline, Clock::now() + nakLimit);
        // The program has nothing more for now: the endpoint NAKs while the host waits.
        Lock lock(m_mutex);
        if (Clock::now() >= deadline) {
            if (!read && moved > 0)
                Trace("sim: Vexa-%u bulk OUT 0x%02X: the program took %zu of %zu bytes, then the endpoint "
                      "NAKed until the time-out (its buffers are full)\n",
                      m_number, endpoint, moved, data.size());
            return ETIMEDOUT;
        }
        m_cv.wait_until(lock, std::min(deadline, Clock::now() + kBulkPoll), cancelled);
    }
    return m_generation.load() != generation ? ENODEV : ECANCELED;
}

int SimDevice::AfterChipWork()
{
    m_lastTouch = m_wallClock();
    m_haltedAtTouch = HaltedTime();
    // Write through, so a programmed part stays programmed if the process dies next.
    int kept = 0;
    if (m_chip->Eeprom().TakeWritten() && !m_eepromFile.Path().empty()) {
        kept = m_eepromFile.Store(m_chip->Eeprom().Cells());
        if (kept == 0)
            m_eepromKept = m_chip->Eeprom().Cells();
        else
            m_chip->Eeprom().Cells() = m_eepromKept;
    }
    const std::string fault = m_chip->Fault();
    if (!fault.empty() && !m_faultTraced) {
        Trace("sim: Vexa-%u 8051 halted: %s\n", m_number, fault.c_str());
        m_faultTraced = true;
    }
    // The preset's fault switch: the renumeration never takes, though the program runs.
    const bool fromTable = m_chip->AnswersFromTable() && !m_profile.firmwareKeepsIdentity;
    const BusFace table = fromTable ? TableFace() : BusFace{};
    std::lock_guard lock(m_mutex);
    BusFace face = fromTable ? table : ChipFace();
    if (face == m_face)
        return kept;
    // A renumeration: the host sees a new device in its first setting.
    m_face = std::move(face);
    m_altSetting = 0;
    m_unconfigured = false;
    m_stalled.fill(false);
    return kept;
}

SimDevice::BusFace SimDevice::TableFace() const
{
    BusFace face;
    face.device = m_chip->TableDescriptor(UsbDescriptorType::kDevice, 0).value_or(std::vector<std::uint8_t>());
    face.config = m_chip->TableDescriptor(UsbDescriptorType::kConfiguration, 0).value_or(std::vector<std::uint8_t>());
    for (unsigned i = 0; i <= 0xFF; ++i) {
        auto string = m_chip->TableDescriptor(UsbDescriptorType::kString, static_cast<std::uint8_t>(i));
        if (!string)
            break;
        face.strings.push_back(std::move(*string));
    }
    return face;
}

SimDevice::BusFace SimDevice::ChipFace() const
{
    BusFace face{sim::DeviceDescriptor(m_identity), sim::ConfigurationSet(m_identity), {}};
    for (unsigned i = 0; i <= 0xFF; ++i) {
        auto string = sim::StringDescriptor(m_identity, static_cast<std::uint8_t>(i));
        if (!string)
            break;
        face.strings.push_back(std::move(*string));
    }
    return face;
}

// The program counter at a host request, for the developer's trace.
void SimDevice::TraceProgram(const char* request)
{
    if (!TraceEnabled())
        return;
    std::string where;
    {
        std::lock_guard chipLock(m_chipMutex);
        where = m_chip->Held()             ? std::string("held")
                : m_chip->Core().Faulted() ? StrFormat("halted at 0x%04X", m_chip->Pc())
                                           : StrFormat("at 0x%04X", m_chip->Pc());
    }
    std::lock_guard lock(m_mutex);
    Trace("sim: Vexa-%u %s: 8051 %s%s%s%s\n", m_number, request, where.c_str(), m_firmware.empty() ? "" : " (",
          m_firmware.c_str(), m_firmware.empty() ? "" : ")");
}

} // namespace varnel
