#include "sim/SimBackend.h"

#include "driver/VexaDriver.h"
#include "platform/DriverApi.h"
#include "sim/EepromFile.h"
#include "sim/PresetList.h"
#include "sim/ReaderBinding.h"
#include "sim/ReaderPreset.h"
#include "sim/ReplayDevice.h"
#include "sim/SimControl.h"

#include <algorithm>
#include <cerrno>
#include <optional>

namespace varnel {
namespace {

// One device as the options set it up: its EEPROM and memory from the state folder when
// there is one. Null with the reason for a state file that is not usable.
std::shared_ptr<SimDevice> MakeDevice(const sim::DeviceProfile& profile, unsigned number, const SimOptions& options,
                                      std::string& error)
{
    // A device another process holds keeps its saved memory untouched too.
    std::optional<sim::EepromFile> eeprom(std::in_place);
    std::optional<sim::EepromFile> memory(std::in_place);
    if (!options.stateDir.empty()) {
        eeprom = sim::EepromFile::Open(options.stateDir, DeviceName(number), error);
        if (eeprom && !eeprom->Busy())
            memory =
                sim::EepromFile::OpenMemory(options.stateDir, DeviceName(number), SimDevice::kMemoryStateSize, error);
    }
    if (!eeprom || !memory)
        return nullptr; // a state file that is not usable names itself in 'error'
    auto device =
        std::make_shared<SimDevice>(number, profile, std::move(*eeprom), options.realisticTiming, std::move(*memory));
    device->RecordRequests(options.recordRequests);
    return device;
}

// Whether a new device may take the number of 'device': none is there, or the one there has
// left the bus. A card reader that no Vexa driver has stays on the bus under its own driver.
bool NumberFree(const std::shared_ptr<SimDevice>& device)
{
    return !device || (!device->IsPlugged() && device->PresetName() != sim::kReaderPresetName);
}

} // namespace

SimBus::SimBus(VexaDriver& driver, std::vector<std::shared_ptr<SimDevice>> devices, SimOptions options)
    : m_driver(driver), m_options(std::move(options)), m_devices(std::move(devices)),
      m_realisticTiming(m_options.realisticTiming)
{
    std::sort(m_devices.begin(), m_devices.end(),
              [](const auto& a, const auto& b) { return a->Number() < b->Number(); });
    for (const auto& device : m_devices)
        Follow(device);
}

void SimBus::Follow(const std::shared_ptr<SimDevice>& device)
{
    // The bus clears these before it goes, so 'this' stays valid; the device keeps no
    // reference to itself.
    const unsigned n = device->Number();
    SimDevice* raw = device.get();
    device->SetPlugListener([this, n, raw](bool plugged) {
        if (plugged)
            m_driver.Arrive(Device(n), n, raw->Watch());
        else
            m_driver.Depart(*raw);
    });
    if (device->IsPlugged())
        m_driver.Arrive(device, n, device->Watch());
    if (device->PresetName() == sim::kReaderPresetName)
        sim::ApplyReaderBinding(*device, MachineRoot(m_options.machineRoot), false);
}

SimBus::~SimBus()
{
    m_control.reset(); // no more plugging from here on
    std::vector<std::shared_ptr<SimDevice>> devices;
    {
        std::lock_guard lock(m_devicesMutex);
        devices = m_devices;
    }
    for (const auto& device : devices)
        device->SetPlugListener(nullptr);
}

std::optional<unsigned> SimBus::AddDevice(const std::string& preset, std::string& error)
{
    const sim::DeviceProfile* profile = sim::FindPreset(preset);
    if (!profile) {
        error = "no preset \"" + preset + "\"";
        return std::nullopt;
    }
    std::shared_ptr<SimDevice> device;
    std::shared_ptr<SimDevice> gone;
    {
        std::lock_guard lock(m_devicesMutex);
        // The devices are in number order: the first gap, or the first that left for good.
        unsigned number = 0;
        auto at = m_devices.begin();
        while (at != m_devices.end() && (*at)->Number() == number && !NumberFree(*at)) {
            ++at;
            ++number;
        }
        if (number == kDeviceNumbers) {
            error = "every device number is taken";
            return std::nullopt;
        }
        if (at != m_devices.end() && (*at)->Number() == number) {
            // The board that left is replaced for good: it no longer comes back at this number.
            gone = std::move(*at);
            at = m_devices.erase(at);
            gone->SetPlugListener(nullptr);
            gone->LetGoOfState();
        }
        SimOptions options = m_options;
        options.realisticTiming = m_realisticTiming;
        device = MakeDevice(*profile, number, options, error);
        if (!device)
            return std::nullopt;
        m_devices.insert(at, device);
    }
    Follow(device);
    return device->Number();
}

int SimBus::Claim(const UsbDevice& device)
{
    std::lock_guard lock(m_devicesMutex);
    for (const auto& simulated : m_devices)
        if (simulated.get() == &device && simulated->StateBusy())
            return EBUSY; // as an interface another program has claimed
    return 0;
}

std::shared_ptr<SimDevice> SimBus::Device(unsigned number) const
{
    std::lock_guard lock(m_devicesMutex);
    for (const auto& device : m_devices)
        if (device->Number() == number)
            return device;
    return nullptr;
}

std::vector<unsigned> SimBus::DeviceNumbers() const
{
    std::lock_guard lock(m_devicesMutex);
    std::vector<unsigned> numbers;
    for (const auto& device : m_devices)
        numbers.push_back(device->Number());
    return numbers;
}

void SimBus::SetRealisticTiming(bool on)
{
    std::lock_guard lock(m_devicesMutex);
    m_realisticTiming = on;
    for (const auto& device : m_devices)
        device->SetRealisticTiming(on);
}

bool SimBus::StartControl(const std::string& path, std::string& error)
{
    m_control = std::make_unique<SimControl>(*this);
    if (m_control->Start(path, error))
        return true;
    m_control.reset();
    return false;
}

int SimBus::Reattach(unsigned number)
{
    const auto device = Device(number);
    if (!device)
        return ENOENT;
    if (device->StateBusy())
        return EBUSY;
    device->Unplug();
    if (device->PresetName() == sim::kReaderPresetName)
        sim::ApplyReaderBinding(*device, MachineRoot(m_options.machineRoot), true);
    else
        device->Replug();
    return 0;
}

SimBackend MakeSimBackend(const SimOptions& options, std::string& error)
{
    const auto placements = sim::ParsePresetList(options.presets, error);
    if (!placements)
        return {};
    if (!options.stateDir.empty() && !sim::EnsureStateDir(options.stateDir, error))
        return {};
    std::vector<std::shared_ptr<SimDevice>> devices;
    std::shared_ptr<SimDevice> unpairedCableEnd;
    std::vector<std::pair<std::shared_ptr<ReplayDevice>, unsigned>> replays;
    for (const sim::PresetPlacement& p : *placements) {
        if (sim::IsReplayPreset(p.preset)) {
            auto replay = ReplayDevice::FromFile(p.preset.substr(sim::kReplayPrefix.size()), p.number, error);
            if (!replay)
                return {};
            replays.emplace_back(std::move(replay), p.number);
            continue;
        }
        const sim::DeviceProfile* profile = sim::FindPreset(p.preset);
        auto device = MakeDevice(*profile, p.number, options, error);
        if (!device)
            return {};
        // Cable ends pair up in list order: the first with the second, the third with the fourth.
        if (profile->cableEnd) {
            if (unpairedCableEnd) {
                SimDevice::ConnectCable(unpairedCableEnd, device);
                unpairedCableEnd.reset();
            } else {
                unpairedCableEnd = device;
            }
        }
        devices.push_back(std::move(device));
    }
    auto backend = MakeDriverOver<SimBus>(DriverTimeouts{}, std::move(devices), options);
    // A recording is on the bus from the start and stays: it has no chip to plug or power-cycle.
    for (auto& [replay, number] : replays)
        backend.driver->Arrive(std::move(replay), number);
    if (!options.control.empty() && !backend->StartControl(options.control, error))
        return {};
    return backend;
}

} // namespace varnel
