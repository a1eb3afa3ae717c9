/*
 * Tells which devices are attached, either as output for the terminal or as bare names for other
 * commands. Hardware descriptions are asked for first; where there are none, the application's
 * device list is used, and it must be refreshed before its text is read. JSON output bypasses both
 * and comes straight from the backend.
 */
#include "app/DeviceListJson.h"
#include "app/UsbHardware.h"
#include "cli/CliSession.h"
#include "panel/DeviceList.h"
#include "platform/PrintableText.h"

#include <iostream>

namespace varnel::cli {

int RunList(CliSession& session)
{
    if (session.options.json) {
        for (const std::string& line : DeviceListJson(session.backend))
            std::cout << line << '\n';
        return kExitOk;
    }
    // Real hardware: each device with its ids and where it sits on the bus.
    if (const auto lines = DescribeHardwareDevices(session.backend)) {
        for (const std::string& line : *lines)
            std::cout << Printable(line) << '\n';
        return kExitOk;
    }
    session.app.OnFileUpdateAllDevs();
    std::cout << PrintableLines(session.app.m_strDevList);
    return kExitOk;
}

std::vector<std::string> DeviceNames(CliSession& session)
{
    std::vector<std::string> names;
    if (const auto lines = DescribeHardwareDevices(session.backend)) {
        // The name is the text before the first space; a line without a space is kept whole, since
        // find then returns npos.
        for (const std::string& line : *lines)
            names.push_back(line.substr(0, line.find(' ')));
        return names;
    }
    session.app.OnFileUpdateAllDevs();
    return DeviceListNames(session.app.m_strDevList);
}

} // namespace varnel::cli
