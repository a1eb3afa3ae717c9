#pragma once

#include "app/BackendChoice.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace varnel {
class DriverConnection;
} // namespace varnel

namespace varnel::python {

// One Vexa device of a bus, as Python sees it: typed requests on one driver handle, opened on
// first use. The handle keeps no state of its own, so several threads may use it at once; the
// GIL is let go while a request waits in the driver.
class Device {
public:
    Device(Backend backend, std::string name, std::string where);

    // The bus it is on; raises once the device or its bus is closed.
    Backend Owner();
    const std::string& Name() const { return m_name; }
    const std::string& Where() const { return m_where; }
    std::string Repr() const;
    void Close();

    pybind11::bytes DeviceDescriptor();
    pybind11::dict Descriptors();
    pybind11::list Pipes();

    pybind11::bytes ControlIn(unsigned requestType, unsigned request, unsigned value, unsigned index,
                              std::uint32_t length);
    std::uint32_t ControlOut(unsigned requestType, unsigned request, unsigned value, unsigned index,
                             const pybind11::buffer& data);
    std::uint32_t BulkWrite(std::uint32_t pipe, const pybind11::buffer& data);
    pybind11::bytes BulkRead(std::uint32_t pipe, std::uint32_t length);
    pybind11::list IsoRead(std::uint32_t pipe, std::uint32_t packetSize, std::uint32_t packets,
                           std::uint32_t framesPerBuffer, std::uint32_t bufferCount);
    void IsoWrite(std::uint32_t pipe, const pybind11::buffer& data, std::uint32_t packetSize,
                  std::uint32_t framesPerBuffer, std::uint32_t bufferCount);
    void ResetPipe(std::uint32_t pipe);
    void AbortPipe(std::uint32_t pipe);
    void SetInterface(unsigned interfaceNumber, unsigned alternateSetting);
    void ResetPort();
    void Hold();
    void Run();
    // Writes into the 8051's internal memory at 'address' (the 8051 held).
    std::uint32_t WriteInternal(std::uint32_t address, std::span<const std::uint8_t> bytes);

    // After firmware started: waits until a device that re-enumerates is back under this name
    // (real hardware has a second to leave, ten to come back), and lets the next request open it anew.
    void FollowRenumeration(std::uint64_t arrivalBefore);
    // The arrival that brought the device now present under this name; 0 when there is none.
    std::uint64_t Arrival();

    // For the bench: Get Device Desc made 'count' times from C++ alone, on one handle.
    void RepeatDeviceDescriptor(std::size_t count);

    // One I/O control with the GIL let go; raises the driver's error. Returns the count of
    // output bytes.
    std::uint32_t Io(std::uint32_t code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output);
    // The same without raising: 0 or the errno value.
    int TryIo(std::uint32_t code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
              std::uint32_t& returned);

    // A control transfer on the default pipe; 'requestType' is bmRequestType, its bit 7 must
    // agree with 'in'. 'data' is sent or filled.
    std::uint32_t Control(bool in, unsigned requestType, unsigned request, unsigned value, unsigned index,
                          std::span<std::uint8_t> data);

private:
    std::shared_ptr<DriverConnection> Connection();
    void CpuReset(std::uint8_t hold);

    Backend m_backend; // guarded by m_mutex; let go on closing, so a closed bus frees its devices
    const std::string m_name;
    const std::string m_where;
    std::mutex m_mutex;
    std::shared_ptr<DriverConnection> m_connection; // guarded by m_mutex
    bool m_closed = false;                          // guarded by m_mutex
};

} // namespace varnel::python
