/*
 * Describes the shared command-line options as a table, each row pairing the help text with a
 * function that writes the option's value into StartOptions. Such a function returns true when it
 * accepts the value. Plain text and flag options share the templates Store and Set, while options
 * that do more have a lambda of their own.
 */
#include "app/StartOptions.h"

#include "app/UsbHardware.h"

namespace varnel {
namespace {

using Row = OptionRow<StartOptions>;

// A row whose option stores its value in a text field.
template <std::string BackendChoice::*Field>
bool Store(StartOptions& options, const std::string& value, std::string&)
{
    // The field is a template argument, so each instance is an ordinary function that a constexpr
    // row can hold. The text is not checked here, and a later value replaces an earlier one.
    options.*Field = value;
    return true;
}

// The counterpart of Store for options without a value: it ignores the text and can only turn a
// flag on, so repeating the option changes nothing.
template <bool StartOptions::*Field>
bool Set(StartOptions& options, const std::string&, std::string&)
{
    options.*Field = true;
    return true;
}

constexpr Row kRows[] = {
    {{"sim", 0, "PRESETS", OptionScope::Backend, "simulated devices, a comma list such as board,board@2\n(empty: none)",
      true},
     [](StartOptions& options, const std::string& value, std::string&) {
         // This option also selects the backend, so whichever of --sim and --backend is applied
         // last decides. If that is "--backend usb", the presets stay stored but the backend is
         // usb.
         options.simPresets = value;
         options.backend = "sim";
         return true;
     }},
    {{"sim-state", 0, "DIR", OptionScope::Backend, "keep each simulated device's EEPROM in DIR/Vexa-N.eeprom"},
     Store<&BackendChoice::simStateDir>},
    {{"sim-control", 0, "CTL", OptionScope::Backend,
      "read lines such as \"plug board\", \"unplug Vexa-3\", \"plug Vexa-3\"\nfrom the FIFO CTL (made when absent) while the program runs"},
     Store<&BackendChoice::simControl>},
    {{"backend", 0, "sim|usb", OptionScope::Backend, "where device names lead (default sim; also VARNEL_BACKEND)"},
     Store<&BackendChoice::backend>},
    {{"device-id", 0, "VVVV:PPPP", OptionScope::Backend, "also a Vexa device on the usb backend (repeatable)"},
     [](StartOptions& options, const std::string& value, std::string& error) {
         // Refused alike for every backend, not only where the usb backend reads it.
         error = DeviceIdOptionError(value);
         // Values are appended, not replaced, which makes the option repeatable. An empty error
         // text is what marks the value as accepted.
         options.deviceIds.push_back(value);
         return error.empty();
     }},
    {{"machine-root", 0, "DIR", OptionScope::Backend, "the folder that stands for the system's driver store"},
     Store<&BackendChoice::machineRoot>},
    {{"capture", 0, "FILE", OptionScope::Backend,
      "write every USB request and its completion to FILE, a pcap\ncapture that wireshark and tshark read"},
     Store<&BackendChoice::capturePath>},
    {{"all-commands", 0, {}, OptionScope::Global, "the full control panel: every command and field available"},
     Set<&StartOptions::allCommands>},
    {{"help", 'h', {}, OptionScope::Global, "print this help and exit"}, Set<&StartOptions::help>},
    {{"version", 0, {}, OptionScope::Global, "print the version and exit"}, Set<&StartOptions::version>},
};

} // namespace

std::span<const OptionRow<StartOptions>> StartOptionRows()
{
    // The span points into the static table, so it stays valid for the whole run and nothing is
    // copied.
    return kRows;
}

} // namespace varnel
