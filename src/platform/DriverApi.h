#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace varnel {

class DriverBackend;

// Devices are named "Vexa-N" by their number, 0 to 31.
inline constexpr unsigned kDeviceNumbers = 32;
std::string DeviceName(unsigned number);

using DriverHandle = std::int64_t;
inline constexpr DriverHandle kInvalidDriverHandle = -1;

// The driver API every device access goes through. Failing calls set the calling thread's
// last error (an errno value) and leave it for the caller to read at once.
DriverHandle OpenDriver(const std::string& deviceName);
bool DriverIoControl(DriverHandle handle, std::uint32_t code, const void* input, std::uint32_t inputSize, void* output,
                     std::uint32_t outputSize, std::uint32_t* bytesReturned);
void CloseDriver(DriverHandle handle);

int GetLastDriverError();
void SetLastDriverError(int error);
// The system's text for an error code; empty when the system has none.
std::string SystemErrorText(int error);

// The backend behind every name. Installed once at start-up (tests install their own).
void InstallDriverBackend(std::shared_ptr<DriverBackend> backend);
std::shared_ptr<DriverBackend> InstalledDriverBackend();
// Installs the exit signals' stop for both programs: once Ctrl-C or kill has come, every
// request pending in the installed driver ends at once and no new one starts.
void AbortDriverOnExitSignal();

// Handles currently open; used to check that nothing is left behind.
std::size_t OpenDriverHandleCount();

// Closes its handle on every path out of a scope.
class ScopedDriver {
public:
    explicit ScopedDriver(const std::string& deviceName) : m_handle(OpenDriver(deviceName)) {}
    ~ScopedDriver()
    {
        if (IsOpen())
            CloseDriver(m_handle);
    }
    ScopedDriver(const ScopedDriver&) = delete;
    ScopedDriver& operator=(const ScopedDriver&) = delete;

    bool IsOpen() const { return m_handle != kInvalidDriverHandle; }
    DriverHandle Handle() const { return m_handle; }

private:
    DriverHandle m_handle;
};

} // namespace varnel
