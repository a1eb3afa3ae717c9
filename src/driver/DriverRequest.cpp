/*
 * Turns a raw I/O control into a record that logs and tests can query. Decode picks the input
 * layout from the control code and fills the one matching optional field, leaving the others
 * empty. The remaining methods work only from those optionals, so they give a neutral answer for
 * codes that carry no such record.
 */
#include "driver/DriverRequest.h"

#include "platform/ChipFacts.h"
#include "platform/StrFormat.h"

namespace varnel {
namespace {} // namespace

// 'error' and 'returned' keep their zero defaults here, since the outcome is not known from the
// input; whoever carries out the request has to fill them in.
DriverRequest DriverRequest::Decode(std::uint32_t code, std::span<const std::uint8_t> input, std::uint32_t dataLength)
{
    DriverRequest r;
    r.code = code;
    r.dataLength = dataLength;
    switch (code) {
    case IoctlCode::VendorOrClassRequest: r.control = ControlTransferRecord::Decode(input); break;
    case IoctlCode::ShortVendorRequest: r.shortVendor = ShortVendorRecord::Decode(input); break;
    case IoctlCode::IsoRead:
    case IoctlCode::IsoWrite: r.iso = IsoTransferRecord::Decode(input); break;
    case IoctlCode::StringDescriptor: r.string = StringRequestRecord::Decode(input); break;
    case IoctlCode::SetInterface: r.select = InterfaceSelectRecord::Decode(input); break;
    case IoctlCode::BulkRead:
    case IoctlCode::BulkWrite:
    case IoctlCode::ResetPipe:
    case IoctlCode::AbortPipe:
        // Input too short for the number leaves 'pipe' empty rather than failing, so the request
        // can still be logged. The bytes 02 00 00 00 give pipe 2.
        if (input.size() >= 4)
            r.pipe = ReadLe32(input, 0);
        break;
    case IoctlCode::Download:
        if (input.size() >= 2)
            r.address = ReadLe16(input, 0);
        break;
    default: break;
    }
    return r;
}

std::optional<std::uint8_t> DriverRequest::VendorRequest() const
{
    // Decode sets at most one of the two records, so the order of these checks matters only for a
    // request filled in by hand.
    if (control)
        return control->request;
    if (shortVendor)
        return shortVendor->request;
    return std::nullopt;
}

bool DriverRequest::IsResetHold() const
{
    // Only bit 0 of the data decides: 1 holds the CPU in reset and 0 releases it. Without a short
    // vendor record both this and IsResetRelease are false, so one is not the negation of the
    // other.
    return shortVendor && shortVendor->request == chip::kChipRequest && shortVendor->value == chip::kCpuResetRegister &&
           (shortVendor->data & 1) != 0;
}

bool DriverRequest::IsResetRelease() const
{
    return shortVendor && shortVendor->request == chip::kChipRequest && shortVendor->value == chip::kCpuResetRegister &&
           (shortVendor->data & 1) == 0;
}

std::string DriverRequest::Describe() const
{
    std::string text = StrFormat("code=0x%06X error=%d length=%u returned=%u", code, error, dataLength, returned);
    if (control)
        text += StrFormat(" request=0x%02X dir=%u value=0x%04X index=0x%04X", control->request, control->direction,
                          control->value, control->index);
    if (shortVendor)
        text += StrFormat(" request=0x%02X value=0x%04X data=%u", shortVendor->request, shortVendor->value,
                          shortVendor->data);
    if (iso)
        text += StrFormat(" pipe=%u packet=%u count=%u", iso->pipeNumber, iso->packetSize, iso->packetCount);
    if (string)
        text += StrFormat(" string=%u", string->index);
    if (select)
        text += StrFormat(" interface=%u alt=%u", select->interfaceNumber, select->alternateSetting);
    if (pipe)
        text += StrFormat(" pipe=%u", *pipe);
    if (address)
        text += StrFormat(" address=0x%04X", *address);
    return text;
}

} // namespace varnel
