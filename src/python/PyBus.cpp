/*
 * Puts one backend behind a Python bus object and hands out its devices. Methods first take a copy
 * of the backend through Open, which raises once the bus is closed, and then work without holding
 * the mutex. Devices go out through HandOut, which remembers them weakly so that Close can reach
 * those still in use. The plug, unplug and limit controls go through Simulator, which refuses a
 * bus without a simulator.
 */
#include "python/PyBus.h"

#include "app/ProductionSetup.h"
#include "driver/VexaDriver.h"
#include "python/Programming.h"
#include "python/PyDevice.h"
#include "python/PyErrors.h"
#include "sim/SimBackend.h"
#include "sim/SimControl.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace py = pybind11;

namespace varnel::python {

namespace {

// One line of the simulator's plug and unplug control, as --sim-control reads them.
void ApplyControl(SimBus& sim, const std::string& line)
{
    std::string error;
    bool done = false;
    {
        // The GIL is released for the simulator call only; RaiseError below sets a Python
        // exception and needs it back.
        py::gil_scoped_release unlocked;
        done = SimControl::Apply(sim, line, error);
    }
    if (!done)
        RaiseError(error);
}

} // namespace

// The number 1 becomes "Vexa-1". Text is passed on unchecked, so callers have to parse it with
// NumberFromName and deal with an empty result.
std::string DeviceNameOf(const py::object& name)
{
    if (py::isinstance<py::int_>(name)) {
        const long number = name.cast<long>();
        // Compared while still signed: -1 cast to unsigned would become a huge number.
        if (number < 0 || number >= static_cast<long>(kDeviceNumbers))
            throw py::value_error("device numbers run from 0 to 31");
        return DeviceName(static_cast<unsigned>(number));
    }
    return name.cast<std::string>();
}

Bus::Bus(const BackendChoice& choice) : m_kind(choice.backend)
{
    std::string error;
    m_backend = MakeBackend(choice, error);
    if (!m_backend)
        RaiseError(error);
}

Bus::~Bus()
{
    Close();
}

// May be called again, as the destructor does after an explicit close: the first call swaps the
// backend and the list out, and later ones find both empty.
void Bus::Close()
{
    Backend backend;
    std::vector<std::weak_ptr<Device>> handedOut;
    {
        std::lock_guard lock(m_mutex);
        std::swap(backend, m_backend);
        std::swap(handedOut, m_handedOut);
    }
    // Devices still referenced let go of their handles: real hardware is free for the next bus.
    for (const std::weak_ptr<Device>& weak : handedOut) {
        // lock() gives null for a device that Python has already dropped.
        if (const std::shared_ptr<Device> device = weak.lock())
            device->Close();
    }
    if (backend) {
        ForgetForProgramming(backend);
        // Requests still waiting on its devices end now; later ones fail at once.
        backend.driver->AbortAll();
    }
}

Backend Bus::Open()
{
    std::lock_guard lock(m_mutex);
    if (!m_backend)
        RaiseError("the bus is closed");
    return m_backend;
}

// Two boards read as "<varnel.Bus sim: Vexa-0, Vexa-1>", none as "<varnel.Bus sim>". A closed bus
// is described too, where Open would raise.
std::string Bus::Repr()
{
    std::lock_guard lock(m_mutex);
    if (!m_backend)
        return "<varnel.Bus " + m_kind + ", closed>";
    std::string names;
    for (unsigned number : m_backend.driver->PresentNumbers())
        names += (names.empty() ? ": " : ", ") + DeviceName(number);
    return "<varnel.Bus " + m_kind + names + ">";
}

// Makes a new Device at each call, so asking twice for one board gives two separate objects.
std::shared_ptr<Device> Bus::HandOut(const Backend& backend, unsigned number)
{
    auto device = std::make_shared<Device>(backend, DeviceName(number), BoardPlace(backend, number));
    std::lock_guard lock(m_mutex);
    // Without this the list would grow with each lookup, since expired entries stay until they are
    // erased.
    std::erase_if(m_handedOut, [](const std::weak_ptr<Device>& weak) { return weak.expired(); });
    m_handedOut.push_back(device);
    return device;
}

py::list Bus::Devices()
{
    const Backend backend = Open();
    py::list devices;
    for (unsigned number : backend.driver->PresentNumbers())
        devices.append(HandOut(backend, number));
    return devices;
}

std::shared_ptr<Device> Bus::DeviceNamed(const py::object& name)
{
    const Backend backend = Open();
    const std::string device = DeviceNameOf(name);
    const auto number = VexaDriver::NumberFromName(device);
    const auto present = backend.driver->PresentNumbers();
    // Text that is no device name and a number with no device behind it end in the same ENOENT.
    if (!number || std::find(present.begin(), present.end(), *number) == present.end())
        RaiseDriverError(ENOENT, device);
    return HandOut(backend, *number);
}

std::shared_ptr<SimBus> Bus::Simulator(const char* control)
{
    const Backend backend = Open();
    if (!backend.sim)
        RaiseError(std::string(control) + " is a control of the simulated bus");
    return backend.sim;
}

std::shared_ptr<Device> Bus::Plug(const std::string& what)
{
    const std::shared_ptr<SimBus> sim = Simulator("plug");
    // A text that parses as a device name brings that device back; any other is taken as a preset,
    // and the simulator picks the number.
    if (VexaDriver::NumberFromName(what)) {
        ApplyControl(*sim, "plug " + what);
        return DeviceNamed(py::str(what));
    }
    std::string error;
    std::optional<unsigned> number;
    {
        py::gil_scoped_release unlocked;
        number = sim->AddDevice(what, error);
    }
    if (!number)
        RaiseError(error);
    return DeviceNamed(py::int_(*number));
}

void Bus::Unplug(const py::object& name)
{
    ApplyControl(*Simulator("unplug"), "unplug " + DeviceNameOf(name));
}

void Bus::PowerCycle(const py::object& name)
{
    const std::shared_ptr<SimBus> sim = Simulator("power_cycle");
    const std::string device = DeviceNameOf(name);
    const auto number = VexaDriver::NumberFromName(device);
    // Stays ENOENT when the name does not parse, so that case raises like a missing device.
    int error = ENOENT;
    if (number) {
        py::gil_scoped_release unlocked;
        error = sim->Reattach(*number);
    }
    if (error)
        RaiseDriverError(error, device);
}

} // namespace varnel::python

namespace varnel::python {

void Bus::SetNakLimit(const py::object& name, double seconds)
{
    const std::shared_ptr<SimBus> sim = Simulator("set_nak_limit");
    const std::string device = DeviceNameOf(name);
    const auto number = VexaDriver::NumberFromName(device);
    const std::shared_ptr<SimDevice> board = number ? sim->Device(*number) : nullptr;
    if (!board)
        RaiseDriverError(ENOENT, device);
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(seconds >= 0 && seconds <= 86400))
        throw py::value_error("the limit lies between 0 and 86400 seconds");
    // The cast drops fractions of a millisecond: 0.02 gives 20 ms, 0.0005 gives 0 ms.
    board->SetBulkTimeout(std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)));
}

} // namespace varnel::python
