#include "sim/SimBackend.h"

#include "platform/DriverApi.h"
#include "sim/EepromFile.h"
#include "sim/PresetList.h"
#include "sim/ReaderBinding.h"
#include "sim/ReaderPreset.h"

#include <cerrno>
#include <optional>

namespace varnel {
SimBackend::SimBackend(std::array<std::shared_ptr<SimDevice>, kMaxDevices> devices, std::string machineRoot)
    : m_devices(std::move(devices)), m_machineRoot(std::move(machineRoot))
{
    for (unsigned n = 0; n < kMaxDevices; ++n) {
        const std::shared_ptr<SimDevice>& device = m_devices[n];
        if (!device)
            continue;
        // The backend owns its devices and clears these before it goes, so 'this' stays valid.
        SimDevice* raw = device.get();
        device->SetPlugListener([this, n, raw](bool plugged) {
            if (plugged)
                Arrive(m_devices[n], n, raw->Watch());
            else
                Depart(*raw);
        });
        if (device->IsPlugged())
            Arrive(device, n, device->Watch());
        if (device->PresetName() == sim::kReaderPresetName)
            sim::ApplyReaderBinding(*device, MachineRoot(m_machineRoot), false);
    }
}

SimBackend::~SimBackend()
{
    for (const auto& device : m_devices)
        if (device)
            device->SetPlugListener(nullptr);
}

std::unique_ptr<DriverConnection> SimBackend::Open(const std::string& name, int& error)
{
    for (unsigned n = 0; n < kMaxDevices; ++n) {
        if (m_devices[n] && m_devices[n]->StateBusy() && name == DeviceName(n)) {
            error = EBUSY; // as an interface another program has claimed
            return nullptr;
        }
    }
    return VexaDriver::Open(name, error);
}

std::shared_ptr<SimDevice> SimBackend::Device(unsigned number) const
{
    return number < kMaxDevices ? m_devices[number] : nullptr;
}

std::vector<unsigned> SimBackend::DeviceNumbers() const
{
    std::vector<unsigned> numbers;
    for (unsigned n = 0; n < kMaxDevices; ++n)
        if (m_devices[n])
            numbers.push_back(n);
    return numbers;
}

void SimBackend::SetRealisticTiming(bool on)
{
    for (const auto& device : m_devices)
        if (device)
            device->SetRealisticTiming(on);
}

void SimBackend::Reattach(unsigned number)
{
    const auto device = Device(number);
    if (!device)
        return;
    device->Unplug();
    if (device->PresetName() == sim::kReaderPresetName)
        sim::ApplyReaderBinding(*device, MachineRoot(m_machineRoot), true);
    else
        device->Replug();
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
        // A device another process holds keeps its saved memory untouched too.
        std::optional<sim::EepromFile> eeprom(std::in_place);
        std::optional<sim::EepromFile> memory(std::in_place);
        if (!options.stateDir.empty()) {
            eeprom = sim::EepromFile::Open(options.stateDir, DeviceName(p.number), error);
            if (eeprom && !eeprom->Busy())
                memory = sim::EepromFile::OpenMemory(options.stateDir, DeviceName(p.number),
                                                     SimDevice::kMemoryStateSize, error);
        }
        if (!eeprom || !memory)
            return nullptr; // a state file that is not usable names itself in 'error'
        auto device = std::make_shared<SimDevice>(p.number, *profile, std::move(*eeprom), options.realisticTiming,
                                                  std::move(*memory));
        device->RecordRequests(options.recordRequests);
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
    return std::make_shared<SimBackend>(std::move(devices), options.machineRoot);
}

} // namespace varnel
