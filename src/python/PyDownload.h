#pragma once

#include <cstddef>
#include <string>

namespace varnel::python {

class Device;

// Downloads a firmware file into the device's 8051 and lets it run: a raw image (.bix) as its
// first 8 KB from address 0; Intel HEX by its segments, those from 0x2000 up through the
// loader first. Returns the bytes sent; raises on a file that cannot be read and on the
// driver's errors.
std::size_t DownloadFirmware(Device& device, const std::string& path);

} // namespace varnel::python
