#pragma once

#include "platform/DriverApi.h"
#include "platform/DriverRecords.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace varnel::test {

// One I/O control through the driver API, with what came back.
struct CallResult {
    bool ok = false;
    int error = 0;
    std::uint32_t returned = 0;
    std::vector<std::uint8_t> data; // the output buffer after the call
};

inline CallResult Call(DriverHandle h, std::uint32_t code, std::span<const std::uint8_t> in,
                       std::vector<std::uint8_t> out)
{
    CallResult r;
    SetLastDriverError(0);
    r.ok = DriverIoControl(h, code, in.data(), static_cast<std::uint32_t>(in.size()), out.data(),
                           static_cast<std::uint32_t>(out.size()), &r.returned);
    r.error = r.ok ? 0 : GetLastDriverError();
    r.data = std::move(out);
    return r;
}

inline CallResult Call(DriverHandle h, std::uint32_t code, std::size_t outSize = 0)
{
    return Call(h, code, {}, std::vector<std::uint8_t>(outSize));
}

inline std::array<std::uint8_t, 4> PipeArg(std::uint32_t pipe)
{
    std::array<std::uint8_t, 4> b{};
    WriteLe32(b, 0, pipe);
    return b;
}

inline CallResult Vendor(DriverHandle h, std::uint8_t request, bool in, std::uint16_t value,
                         std::vector<std::uint8_t> data)
{
    ControlTransferRecord setup;
    setup.direction = in ? 1 : 0;
    setup.request = request;
    setup.value = value;
    setup.index = 0xBEEF;
    return Call(h, IoctlCode::VendorOrClassRequest, setup.Encode(), std::move(data));
}

inline CallResult CpuReset(DriverHandle h, bool hold)
{
    ShortVendorRecord r;
    r.request = 0xA0;
    r.value = 0x7F92;
    r.length = 1;
    r.data = hold ? 1 : 0;
    return Call(h, IoctlCode::ShortVendorRequest, r.Encode(), {});
}

inline CallResult Download(DriverHandle h, std::uint16_t address, std::vector<std::uint8_t> data)
{
    std::array<std::uint8_t, 2> a{};
    WriteLe16(a, 0, address);
    return Call(h, IoctlCode::Download, a, std::move(data));
}

// A firmware image of ours: some code bytes and the identity block "VXFW:" NAME 0. The chip
// runs it as code, so only tests about the name and the memory use it.
inline std::vector<std::uint8_t> FirmwareImage(const char* name, std::size_t at = 0x100)
{
    std::vector<std::uint8_t> image(at, 0x00);
    image[0] = 0x02; // LJMP, as our images start
    for (const char* p = "VXFW:"; *p; ++p)
        image.push_back(static_cast<std::uint8_t>(*p));
    for (const char* p = name; *p; ++p)
        image.push_back(static_cast<std::uint8_t>(*p));
    image.push_back(0);
    return image;
}

// Hold, download at 0, release: what the control panel does for a raw image.
inline bool RunFirmware(DriverHandle h, const std::vector<std::uint8_t>& image)
{
    return CpuReset(h, true).ok && Download(h, 0, image).ok && CpuReset(h, false).ok;
}

inline std::uint32_t UrbStatus(DriverHandle h)
{
    const CallResult r = Call(h, IoctlCode::LastUrbStatus, 4);
    return r.ok ? ReadLe32(r.data, 0) : 0xFFFFFFFF;
}

} // namespace varnel::test
