#pragma once

#include "device/OpRequest.h"
#include "platform/DriverRecords.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The result lines of device operations. Every line a request shows goes through
// AppendOutput. Standard library only, so the formatters can be fuzzed and benchmarked alone.
namespace varnel {

// Traces "Send=<text>" and appends the text and "\n" to the request's output.
void AppendOutput(OpRequest& request, std::string_view text);

// One line for the calling thread's last driver error, or nothing when it is 0.
void AppendLastError(OpRequest& request);
// The line AppendLastError writes for an error code and the system's text for it.
std::string LastErrorLine(int error, std::string_view systemText);

// Dumps at most kMaxHexDump bytes as 16-byte lines; a larger count writes one notice line.
inline constexpr std::size_t kMaxHexDump = 8192;
void AppendHexDump(const std::uint8_t* data, std::size_t count, OpRequest& request);

// " [state=... status=NAME]" for a 32-bit URB status.
std::string FormatUrbStatus(std::uint32_t status);

// One line of the pipe table.
std::string FormatPipeLine(unsigned entryNumber, const PipeEntry& pipe);
void AppendPipeLine(OpRequest& request, unsigned entryNumber, const PipeEntry& pipe);

// The descriptor printers take exactly the bytes the device returned and never read past
// them. A descriptor that is not wholly there is not printed, and a configuration walk that
// would leave the bytes received or the set's total length stops at that point.
void PrintDeviceDescriptor(std::span<const std::uint8_t> bytes, OpRequest& request);
void PrintConfigDescriptor(std::span<const std::uint8_t> bytes, OpRequest& request);
void PrintStringDescriptor(std::span<const std::uint8_t> bytes, OpRequest& request);

} // namespace varnel
