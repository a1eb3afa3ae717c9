#include "sim/SimBackend.h"

#include "platform/DriverApi.h"
#include "sim/EepromFile.h"
#include "sim/PresetList.h"
#include "sim/ReaderBinding.h"
#include "sim/ReaderPreset.h"
#include "sim/SimControl.h"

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

SimBackend::SimBackend(std::array<std::shared_ptr<SimDevice>, kMaxDevices> devices, SimOptions options)
    : m_options(std::move(options)), m_devices(std::move(devices)), m_realisticTiming(m_options.realisticTiming)
{
    for (const auto& device : m_devices)
        if (device)
            Follow(device);
}

void SimBackend::Follow(const std::shared_ptr<SimDevice>& device)
{
    // The backend clears these before it goes, so 'this' stays valid; the device keeps
    // no reference to itself.
    const unsigned n = device->Number();
    SimDevice* raw = device.get();
    device->SetPlugListener([this, n, raw](bool plugged) {
        if (plugged)
            Arrive(Device(n), n, raw->Watch());
        else
            Depart(*raw);
    });
    if (device->IsPlugged())
        Arrive(device, n, device->Watch());
    if (device->PresetName() == sim::kReaderPresetName)
        sim::ApplyReaderBinding(*device, MachineRoot(m_options.machineRoot), false);
}

SimBackend::~SimBackend()
{
    m_control.reset(); // no more plugging from here on
    std::array<std::shared_ptr<SimDevice>, kMaxDevices> devices;
    {
        std::lock_guard lock(m_devicesMutex);
        devices = m_devices;
    }
    for (const auto& device : devices)
        if (device)
            device->SetPlugListener(nullptr);
}

std::optional<unsigned> SimBackend::AddDevice(const std::string& preset, std::string& error)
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
        unsigned number = 0;
        while (number < kMaxDevices && !NumberFree(m_devices[number]))
            ++number;
        if (number == kMaxDevices) {
            error = "every device number is taken";
            return std::nullopt;
        }
        gone = std::move(m_devices[number]);
        if (gone) {
            // The board that left is replaced for good: it no longer comes back at this number.
            gone->SetPlugListener(nullptr);
            gone->LetGoOfState();
        }
        SimOptions options = m_options;
        options.realisticTiming = m_realisticTiming;
        device = MakeDevice(*profile, number, options, error);
        if (!device)
            return std::nullopt;
        m_devices[number] = device;
    }
    Follow(device);
    return device->Number();
}

std::unique_ptr<DriverConnection> SimBackend::Open(const std::string& name, int& error)
{
    const auto number = NumberFromName(name);
    if (const auto device = number ? Device(*number) : nullptr; device && device->StateBusy()) {
        error = EBUSY; // as an interface another program has claimed
        return nullptr;
    }
    return VexaDriver::Open(name, error);
}

std::shared_ptr<SimDevice> SimBackend::Device(unsigned number) const
{
    std::lock_guard lock(m_devicesMutex);
    return number < kMaxDevices ? m_devices[number] : nullptr;
}

std::vector<unsigned> SimBackend::DeviceNumbers() const
{
    std::lock_guard lock(m_devicesMutex);
    std::vector<unsigned> numbers;
    for (unsigned n = 0; n < kMaxDevices; ++n)
        if (m_devices[n])
            numbers.push_back(n);
    return numbers;
}

void SimBackend::SetRealisticTiming(bool on)
{
    std::lock_guard lock(m_devicesMutex);
    m_realisticTiming = on;
    for (const auto& device : m_devices)
        if (device)
            device->SetRealisticTiming(on);
}

bool SimBackend::StartControl(const std::string& path, std::string& error)
{
    m_control = std::make_unique<SimControl>(*this);
    if (m_control->Start(path, error))
        return true;
    m_control.reset();
    return false;
}

int SimBackend::Reattach(unsigned number)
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

std::shared_ptr<SimBackend> MakeSimBackend(const SimOptions& options, std::string& error)
{
    const auto placements = sim::ParsePresetList(options.presets, error);
    if (!placements)
        return nullptr;
    if (!options.stateDir.empty() && !sim::EnsureStateDir(options.stateDir, error))
        return nullptr;
    std::array<std::shared_ptr<SimDevice>, SimBackend::kMaxDevices> devices;
    std::shared_ptr<SimDevice> unpairedCableEnd;
    for (const sim::PresetPlacement& p : *placements) {
        const sim::DeviceProfile* profile = sim::FindPreset(p.preset);
        auto device = MakeDevice(*profile, p.number, options, error);
        if (!device)
            return nullptr;
        // Cable ends pair up in list order: the first with the second, the third with the fourth.
        if (profile->cableEnd) {
            if (unpairedCableEnd) {
                SimDevice::ConnectCable(unpairedCableEnd, device);
                unpairedCableEnd.reset();
            } else {
                unpairedCableEnd = device;
            }
        }
        devices[p.number] = std::move(device);
    }
    auto backend = std::make_shared<SimBackend>(std::move(devices), options);
    if (!options.control.empty() && !backend->StartControl(options.control, error))
        return nullptr;
    return backend;
}

} // namespace varnel
