#pragma once

#include "platform/UniqueFd.h"

#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace varnel {

class SimBus;

// Plugs and unplugs simulated devices while a program runs, by lines of text a script or a
// person writes into a FIFO:
//   plug PRESET     a new device of that preset at the lowest free number ("plug board")
//   unplug Vexa-N   the device leaves the bus
//   plug Vexa-N     the same device comes back: a power cycle, its EEPROM kept
// Blank lines and lines starting with '#' are skipped; any other line is told on stderr (or
// to the notice given) and otherwise ignored.
class SimControl {
public:
    explicit SimControl(SimBus& bus, std::function<void(const std::string&)> notice = {});
    ~SimControl();
    SimControl(const SimControl&) = delete;
    SimControl& operator=(const SimControl&) = delete;

    // Carries out one line; false with the reason when it does not know the line or cannot
    // do what it says.
    static bool Apply(SimBus& bus, std::string_view line, std::string& error);

    // Makes the FIFO at 'path' when there is nothing there, and reads it on a thread of its
    // own until this object goes. False with the reason when that cannot be done.
    bool Start(const std::string& path, std::string& error);

private:
    void Read();
    // One line read, 'dropped' the bytes of it that were not kept.
    void Line(std::string_view line, std::size_t dropped);

    SimBus& m_bus;
    const std::function<void(const std::string&)> m_notice;
    std::string m_path;
    UniqueFd m_fifo;
    UniqueFd m_wakeRead;
    UniqueFd m_wakeWrite;
    std::thread m_reader;
};

} // namespace varnel
