#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

class DriverBackend;

// One way in which a device departs from the device framework rules of USB 2.0 (its chapter 9).
struct CheckFinding {
    enum class Severity { Error, Warning };
    Severity severity = Severity::Error;
    std::string rule;                  // the field or request the rule is about: "wTotalLength", "SET_CONFIGURATION"
    std::string section;               // the USB 2.0 section that states the rule: "9.6.3"
    std::string where;                 // "configuration set", "string 4", "GET_STATUS (endpoint 0x82)"
    std::optional<std::size_t> offset; // of the bytes within 'where'
    std::vector<std::uint8_t> bytes;   // the descriptor, or the request's setup packet
    std::string text;                  // what is wrong, in words
};

struct CheckReport {
    std::vector<CheckFinding> findings;
    std::size_t checks = 0; // rules applied, findings or not

    // One rule applied: counted, and 'finding' noted when it did not hold. Gives 'holds'.
    bool Apply(bool holds, CheckFinding finding);

    std::size_t Count(CheckFinding::Severity severity) const;
    std::size_t Errors() const { return Count(CheckFinding::Severity::Error); }
    std::size_t Warnings() const { return Count(CheckFinding::Severity::Warning); }
};

// What the device gave for its descriptors: the device descriptor, the configuration set as
// long as the device sends it when asked for more, and each string descriptor asked for by
// index (nothing for one that stalled).
struct RawDescriptors {
    std::vector<std::uint8_t> device;
    std::vector<std::uint8_t> configSet;
    std::vector<std::pair<std::uint8_t, std::optional<std::vector<std::uint8_t>>>> strings;
};

// The rules on the descriptors alone: lengths and types, wTotalLength, the counts, endpoint
// addresses, packet sizes and intervals at full speed, string indexes and the language table,
// bcdUSB, bMaxPacketSize0, class codes. The string indexes to fetch are those StringIndexes
// gives.
void CheckDescriptors(const RawDescriptors& raw, CheckReport& report);
std::vector<std::uint8_t> StringIndexes(const std::vector<std::uint8_t>& device,
                                        const std::vector<std::uint8_t>& configSet);

// Reads the device's descriptors through the driver and applies the descriptor rules, then
// sends the standard requests about its state (GET_STATUS, GET_CONFIGURATION,
// SET_CONFIGURATION, GET_INTERFACE, SET_INTERFACE, an undefined request) and checks the
// answers. Nothing but those requests reaches the device; it is left in the configuration
// and settings it had (each interface's first setting). 0, or the errno value when the device
// could not be opened or gave no device or configuration descriptor.
int CheckDevice(DriverBackend& backend, const std::string& deviceName, CheckReport& report);

const char* SeverityName(CheckFinding::Severity severity);
// "12 01 00 02"
std::string HexBytes(const std::vector<std::uint8_t>& bytes);
// The report as text: two lines per finding (severity, section, rule and what is wrong; where,
// offset and bytes), then "Vexa-0: 0 errors, 1 warnings in 57 checks".
std::vector<std::string> CheckReportLines(const std::string& device, const CheckReport& report);

} // namespace varnel
