#include "cli/CliSession.h"

#include "device/DescriptorRead.h"
#include "platform/DriverApi.h"
#include "platform/StrFormat.h"

#include <iostream>

namespace varnel::cli {

// A device's descriptors decoded field by field, or as JSON Lines with --json.
int RunDescriptors(CliSession& session)
{
    const std::string& name = session.options.arguments.at(0);
    DeviceDescriptors descriptors;
    if (const int error = ReadDeviceDescriptors(*session.backend, name, descriptors)) {
        std::cerr << "varnel-cli: " << name << ": " << SystemErrorText(error) << '\n';
        return kExitFailed;
    }
    const DecodedDescriptor decoded = descriptors.Decode();
    if (session.options.json) {
        for (const std::string& line : DescriptorsJson(decoded, name))
            std::cout << line << '\n';
        return kExitOk;
    }
    const auto vendor = decoded.Value("idVendor"), product = decoded.Value("idProduct"),
               productString = decoded.Value("iProduct");
    std::cout << '\n' << name << ":";
    if (vendor && product)
        std::cout << StrFormat(" ID %04x:%04x", *vendor, *product);
    if (productString)
        std::cout << ' ' << descriptors.String(static_cast<std::uint8_t>(*productString));
    std::cout << '\n';
    for (const std::string& line : ListDescriptors(decoded))
        std::cout << line << '\n';
    return kExitOk;
}

} // namespace varnel::cli
