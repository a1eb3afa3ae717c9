#include "sim/SimBackend.h"

#include "platform/DriverApi.h"
#include "sim/EepromFile.h"
#include "sim/PresetList.h"
#include "sim/ReaderBinding.h"
#include "sim/ReaderPreset.h"

#include <cerrno>
#include <optional>

namespace varnel {
namespace {

// One open handle. It stays bound to the plug-in it was opened on: after an unplug its
// calls fail with ENODEV even when the device is back.
class SimConnection : public DriverConnection {
public:
    SimConnection(std::shared_ptr<SimDevice> device, std::uint64_t generation)
        : m_device(std::move(device)), m_generation(generation)
    {
    }

    int IoControl(std::uint32_t code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                  std::uint32_t& returned) override
    {
        return m_device->IoControl(m_generation, code, input, output, returned);
    }

private:
    const std::shared_ptr<SimDevice> m_device;
    const std::uint64_t m_generation;
};

std::optional<unsigned> NumberFromName(const std::string& name)
{
    for (unsigned n = 0; n < SimBackend::kMaxDevices; ++n)
        if (name == DeviceName(n))
            return n;
    return std::nullopt;
}

} // namespace

SimBackend::SimBackend(std::array<std::shared_ptr<SimDevice>, kMaxDevices> devices, std::string machineRoot)
    : m_devices(std::move(devices)), m_machineRoot(std::move(machineRoot))
{
    for (const auto& device : m_devices)
        if (device && device->PresetName() == sim::kReaderPresetName)
            sim::ApplyReaderBinding(*device, MachineRoot(m_machineRoot), false);
}

std::unique_ptr<DriverConnection> SimBackend::Open(const std::string& name, int& error)
{
    const auto number = NumberFromName(name);
    const auto& device = number ? m_devices[*number] : nullptr;
    if (device && device->StateBusy()) {
        error = EBUSY; // as an interface another program has claimed
        return nullptr;
    }
    const auto generation = device ? device->Attach() : std::nullopt;
    if (!generation) {
        error = ENOENT;
        return nullptr;
    }
    error = 0;
    return std::make_unique<SimConnection>(device, *generation);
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
        std::optional<sim::EepromFile> eeprom(std::in_place);
        if (!options.stateDir.empty())
            eeprom = sim::EepromFile::Open(options.stateDir, DeviceName(p.number), error);
        if (!eeprom)
            return nullptr; // a state file that is not usable names itself in 'error'
        auto device = std::make_shared<SimDevice>(p.number, *profile, std::move(*eeprom), options.realisticTiming);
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
