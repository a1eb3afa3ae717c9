#pragma once

#include "app/BackendChoice.h"

#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace varnel::python {

class Device;

// A bus of Vexa devices as Python opens it: the driver over simulated boards or real hardware.
class Bus {
public:
    explicit Bus(const BackendChoice& choice);
    ~Bus();

    std::string Kind() const { return m_kind; }
    std::string Repr();
    void Close();

    pybind11::list Devices();
    std::shared_ptr<Device> DeviceNamed(const pybind11::object& name);
    // The simulator's controls: a new board of a preset, or a board that left coming back.
    std::shared_ptr<Device> Plug(const std::string& what);
    void Unplug(const pybind11::object& name);
    void PowerCycle(const pybind11::object& name);
    // How long a simulated board waits for data or room on a bulk pipe before it stops answering.
    void SetNakLimit(const pybind11::object& name, double seconds);

    // The backend while the bus is open; raises once it is closed.
    Backend Open();

private:
    std::shared_ptr<SimBus> Simulator(const char* control);
    // A device given out, so that closing the bus closes it too.
    std::shared_ptr<Device> HandOut(const Backend& backend, unsigned number);

    const std::string m_kind;
    std::mutex m_mutex;
    Backend m_backend;                              // guarded by m_mutex; empty once closed
    std::vector<std::weak_ptr<Device>> m_handedOut; // guarded by m_mutex
};

// "Vexa-N" for a name or a number.
std::string DeviceNameOf(const pybind11::object& name);

} // namespace varnel::python
