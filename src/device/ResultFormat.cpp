/*
 * Turns the results of device operations into lines of text in a request's m_strOutput. The error,
 * dump and pipe functions build each line first and hand it to AppendOutput, which adds the
 * newline and traces the line. Text is added at the end only, so the lines stand in the order of
 * the calls.
 */
#include "device/ResultFormat.h"

#include "platform/DriverApi.h"
#include "platform/StrFormat.h"
#include "platform/Trace.h"

#include <algorithm>
#include <cerrno>

namespace varnel {
namespace {

constexpr std::string_view kCrcErrorText = "Data error (cyclic redundancy check)";
constexpr std::string_view kEndpointError = "Endpoint Error";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::size_t kBytesPerDumpLine = 16;

void AppendHexByte(std::string& text, std::uint8_t byte)
{
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0x0F];
}

// Pipe type names; a type the driver should never report shows as "UNK", same width.
std::string_view PipeTypeName(std::uint32_t type)
{
    switch (type) {
    case PipeType::kControl: return "CTL";
    case PipeType::kIsochronous: return "ISO";
    case PipeType::kBulk: return "BLK";
    case PipeType::kInterrupt: return "INT";
    default: return "UNK";
    }
}

} // namespace

void AppendOutput(OpRequest& request, std::string_view text)
{
    // A string_view need not end in a zero byte, so its length goes along for %.*s.
    Trace("Send=%.*s\n", static_cast<int>(text.size()), text.data());
    request.m_strOutput.append(text);
    request.m_strOutput += '\n';
}

std::string LastErrorLine(int error, std::string_view systemText)
{
    // A stalled endpoint is EPIPE here; the CRC text is how other systems report it.
    if (error == EPIPE || systemText.starts_with(kCrcErrorText))
        return std::string(kEndpointError);
    if (systemText.empty())
        return StrFormat("Unknown error %d", error);
    return std::string(systemText);
}

void AppendLastError(OpRequest& request)
{
    // The code is read once, so the test, the line and the system's text all speak of the same
    // error.
    const int error = GetLastDriverError();
    if (error == 0)
        return;
    AppendOutput(request, LastErrorLine(error, SystemErrorText(error)));
}

void AppendHexDump(const std::uint8_t* data, std::size_t count, OpRequest& request)
{
    // Tested before the null check, because OpContext::DumpAsked passes null with a count of
    // kMaxHexDump + 1 just to get this notice.
    if (count > kMaxHexDump) {
        AppendOutput(request, "Buffer Contents not printed due to large size ...");
        return;
    }
    if (!data)
        return;
    // Rounds up: 20 bytes give (20 + 15) / 16 = 2 lines, the second with 4 bytes.
    const std::size_t lines = (count + kBytesPerDumpLine - 1) / kBytesPerDumpLine;
    // "%04X " plus "%02X " per byte, and the newline.
    request.m_strOutput.reserve(request.m_strOutput.size() + lines * (6 + 3 * kBytesPerDumpLine));
    std::string line;
    for (std::size_t offset = 0; offset < count; offset += kBytesPerDumpLine) {
        line.clear();
        // Four digits are enough for the offset: with at most 8192 bytes the last line starts at
        // 8176, shown as 1FF0.
        AppendHexByte(line, static_cast<std::uint8_t>(offset >> 8));
        AppendHexByte(line, static_cast<std::uint8_t>(offset));
        line += ' ';
        const std::size_t end = std::min(count, offset + kBytesPerDumpLine);
        for (std::size_t i = offset; i < end; ++i) {
            AppendHexByte(line, data[i]);
            line += ' ';
        }
        AppendOutput(request, line);
    }
}

std::string FormatPipeLine(unsigned entryNumber, const PipeEntry& pipe)
{
    const std::string_view type = PipeTypeName(pipe.pipeType);
    // "IN " carries a blank to be as wide as "OUT", so MaxPktSize starts in the same column for
    // both.
    return StrFormat("Pipe: %2u   Type: %.*s Endpoint: %2u %s  MaxPktSize: 0x%x", entryNumber,
                     static_cast<int>(type.size()), type.data(), pipe.EndpointNumber(), pipe.IsIn() ? "IN " : "OUT",
                     static_cast<unsigned>(pipe.maxPacketSize));
}

void AppendPipeLine(OpRequest& request, unsigned entryNumber, const PipeEntry& pipe)
{
    AppendOutput(request, FormatPipeLine(entryNumber, pipe));
}

} // namespace varnel
