#include "cli/CliSession.h"

#include "device/DescriptorRead.h"
#include "driver/VexaDriver.h"
#include "platform/DriverApi.h"
#include "platform/StrFormat.h"

#include <iostream>

namespace varnel::cli {

// A device's descriptors decoded field by field, or as JSON Lines with --json.
int RunDescriptors(CliSession& session)
{
    const std::string& name = session.options.arguments.at(0);
    DeviceDescriptors descriptors;
    if (const int error = ReadDeviceDescriptors(*session.backend.driver, name, descriptors)) {
        std::cerr << "varnel-cli: " << name << ": " << SystemErrorText(error) << '\n';
        return kExitFailed;
    }
    const DecodedDescriptor decoded = descriptors.Decode();
    if (session.options.json) {
        for (const std::string& line : DescriptorsJson(decoded, name))
            std::cout << line << '\n';
        return kExitOk;
    }
    std::cout << '\n' << name << ":";
    if (const std::string ids = descriptors.Ids(); !ids.empty())
        std::cout << " ID " << ids;
    if (decoded.Value("iProduct"))
        std::cout << ' ' << descriptors.Product();
    std::cout << '\n';
    for (const std::string& line : ListDescriptors(decoded))
        std::cout << line << '\n';
    return kExitOk;
}

} // namespace varnel::cli
