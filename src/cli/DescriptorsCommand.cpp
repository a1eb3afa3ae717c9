#include "cli/CliSession.h"

#include "device/DescriptorRead.h"
#include "driver/VexaDriver.h"
#include "platform/DriverApi.h"
#include "platform/PrintableText.h"
#include "platform/StrFormat.h"

#include <iostream>

namespace varnel::cli {

// A device's descriptors decoded field by field, or as JSON Lines with --json.
int RunDescriptors(CliSession& session)
{
    const std::string& name = session.options.arguments.at(0);
    DeviceDescriptors descriptors;
    if (const int error = ReadDeviceDescriptors(*session.backend.driver, name, descriptors)) {
        std::cerr << "varnel-cli: " << Printable(name) << ": " << SystemErrorText(error) << '\n';
        return kExitFailed;
    }
    const DecodedDescriptor decoded = descriptors.Decode();
    // What the device gave is decoded even when it refused its configuration set; the status
    // says that a request failed.
    const int status = descriptors.configError ? kExitFailed : kExitOk;
    if (session.options.json) {
        for (const std::string& line : DescriptorsJson(decoded, name))
            std::cout << line << '\n';
        return status;
    }
    // The strings are the device's own: shown escaped, as every field it gives.
    std::cout << '\n' << Printable(name) << ":";
    if (const std::string ids = descriptors.Ids(); !ids.empty())
        std::cout << " ID " << ids;
    if (decoded.Value("iProduct"))
        std::cout << ' ' << Printable(descriptors.Product());
    std::cout << '\n';
    for (const std::string& line : ListDescriptors(decoded))
        std::cout << Printable(line) << '\n';
    return status;
}

} // namespace varnel::cli
