#pragma once

#include "device/ExecutorState.h"
#include "device/OpRequest.h"
#include "device/OpTable.h"
#include "device/ResultFormat.h"
#include "platform/DriverApi.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace varnel {

// The frame one operation runs in. The device is opened at the step the operation names and
// closed when the context goes, on every path. Every I/O control goes through Call, which
// makes none without a device (that counts as failed, and the open error stays the last
// error) and remembers whether the last one made succeeded.
class OpContext {
public:
    OpContext(OpRequest& request, ExecutorState& state) : m_request(request), m_state(state) {}

    OpRequest& Request() { return m_request; }
    ExecutorState& State() { return m_state; }
    bool Verbose() const { return m_state.m_bVerbose.load() != 0; }

    void Write(std::string_view line) { AppendOutput(m_request, line); }
    void WriteLastError() { AppendLastError(m_request); }
    void Dump(std::span<const std::uint8_t> bytes) { AppendHexDump(bytes.data(), bytes.size(), m_request); }
    // A dump of the count asked for: above what a dump shows, the notice line, even when the
    // transfer was cut to the buffer; otherwise the bytes the buffer holds of it.
    void DumpAsked(std::span<const std::uint8_t> bytes, std::uint64_t asked)
    {
        if (asked > kMaxHexDump)
            AppendHexDump(nullptr, kMaxHexDump + 1, m_request);
        else
            Dump(bytes);
    }

    // Writes "Failed to Open Driver" when the device does not open.
    bool Open();
    bool IsOpen() const { return m_driver && m_driver->IsOpen(); }

    bool Call(std::uint32_t code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
              std::uint32_t* returned = nullptr);
    // True when an I/O control was made and the last one succeeded.
    bool LastCallSucceeded() const { return m_lastCallSucceeded; }

    // The request's data buffer, and its first 'count' bytes or as many as it holds.
    std::span<std::uint8_t> Buffer() const;
    std::span<std::uint8_t> BufferFirst(std::uint64_t count) const;

private:
    OpRequest& m_request;
    ExecutorState& m_state;
    std::optional<ScopedDriver> m_driver;
    bool m_lastCallSucceeded = false;
};

// A 32-bit number as the little-endian input bytes of an I/O control.
std::array<std::uint8_t, 4> Le32Bytes(std::uint32_t value);

// The operations' routines are declared with their rows, in device/OpTable.h.

} // namespace varnel
