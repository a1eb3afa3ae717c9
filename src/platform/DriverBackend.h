#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace varnel {

// One open handle to a device, as a backend provides it. Calls may come from several
// threads at once, each on its own connection.
class DriverConnection {
public:
    virtual ~DriverConnection() = default;

    // Performs one I/O control. Input and output may be the same bytes (the descriptor
    // controls pass one buffer both ways). Returns 0 on success, otherwise an errno value;
    // 'returned' is the number of output bytes the call produced.
    virtual int IoControl(std::uint32_t code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                          std::uint32_t& returned) = 0;
};

// Where device names lead: the simulated devices or real hardware. Chosen once at start-up.
class DriverBackend {
public:
    virtual ~DriverBackend() = default;

    // Opens a device by name ("Vexa-0"). On failure returns null and sets 'error' to an errno
    // value (ENOENT for a device that is not there).
    virtual std::unique_ptr<DriverConnection> Open(const std::string& name, int& error) = 0;

    // Ends the program's business with every device, as Abort Pipe ends a pipe's: requests
    // pending on any endpoint end (ECANCELED) and every later request fails at once the same
    // way. For a program on its way out after an exit signal.
    virtual void AbortAll() {}
};

} // namespace varnel
