// Device::Download: a firmware file into the 8051, as the control panel's download sends it.
#include "python/PyDownload.h"

#include "firmware/EepromLayout.h"
#include "firmware/FirmwareFileKind.h"
#include "firmware/FirmwareImage.h"
#include "firmware/HexReader.h"
#include "firmware/InputFile.h"
#include "platform/ChipFacts.h"
#include "python/DataFolder.h"
#include "python/PyDevice.h"
#include "python/PyErrors.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace py = pybind11;

namespace varnel::python {
namespace {

// Bit 7 clear (host to device), vendor type, the device as recipient.
constexpr std::uint8_t kVendorOut = 0x40;

std::vector<std::uint8_t> RawImage(const std::string& path)
{
    std::string reason;
    InputFile file = OpenInputFile(path, reason);
    if (!file)
        RaiseError(path + ": " + reason);
    std::vector<std::uint8_t> bytes(kMaxRawDownload);
    // The count from fread cuts the buffer to what was read; a longer file is used only up to
    // kMaxRawDownload. An empty file and a failed read both give 0 and share one message.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
    if (bytes.empty())
        RaiseError(path + ": empty or unreadable");
    return bytes;
}

// Raw code memory from address 0, between hold and run.
std::size_t DownloadRaw(Device& device, const std::vector<std::uint8_t>& bytes)
{
    // Overwriting code the 8051 is running would let it execute a mix of old and new. An error in
    // the write leaves by exception, so Run is not reached.
    device.Hold();
    device.WriteInternal(0, bytes);
    device.Run();
    return bytes.size();
}

std::unique_ptr<FirmwareImage> ReadHex(const std::string& path)
{
    std::string reason;
    InputFile file = OpenInputFile(path, reason);
    if (!file)
        RaiseError(path + ": " + reason);
    auto image = std::make_unique<FirmwareImage>();
    std::string warning;
    // The callback keeps the last warning, and a warning rejects the file even when data was
    // stored, so nothing is sent from a doubtful image.
    const int stored = LoadHexFile(file.get(), *image, [&warning](std::string_view text) { warning = text; });
    if (stored < 0 || !warning.empty())
        RaiseError(path + ": " + (warning.empty() ? std::string("not a readable Intel HEX file") : warning));
    return image;
}

} // namespace

std::size_t DownloadFirmware(Device& device, const std::string& path)
{
    switch (FirmwareFileKindOf(path)) {
    case FirmwareFileKind::RawImage: return DownloadRaw(device, RawImage(path));
    case FirmwareFileKind::Neither: throw py::value_error(path + ": neither Intel HEX (.hex) nor a raw image (.bix)");
    case FirmwareFileKind::IntelHex: break;
    }
    const std::unique_ptr<FirmwareImage> image = ReadHex(path);
    bool external = false;
    // A segment is judged by its start alone: one of 32 bytes at 0x1FF0 counts as internal, and
    // WriteInternal refuses it.
    for (const ImageSegment& segment : image->Segments())
        external = external || segment.startAddress >= static_cast<std::int32_t>(chip::kInternalMemorySize);
    // Counts the firmware's own bytes, not the loader's: 100 at 0x2000 and 3 at 0 give 103.
    std::size_t sent = 0;
    if (external) {
        // Only the loader reaches external memory; it runs until the internal part replaces it.
        DownloadRaw(device, RawImage(ShippedLoader()));
        for (const ImageSegment& segment : image->Segments()) {
            if (segment.startAddress < static_cast<std::int32_t>(chip::kInternalMemorySize))
                continue;
            const auto bytes = image->SegmentBytes(segment);
            std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
            // The address travels as the request's 16-bit value, so Control refuses one above
            // 0xFFFF.
            sent += device.Control(false, kVendorOut, kLoaderExternalRequest,
                                   static_cast<unsigned>(segment.startAddress), kLoaderIndex, copy);
        }
    }
    // The loader has to run for the segments above, while those below are written into the memory
    // it runs from, so the hold comes between the two passes.
    device.Hold();
    for (const ImageSegment& segment : image->Segments()) {
        if (segment.startAddress < static_cast<std::int32_t>(chip::kInternalMemorySize))
            sent +=
                device.WriteInternal(static_cast<std::uint32_t>(segment.startAddress), image->SegmentBytes(segment));
    }
    device.Run();
    return sent;
}

} // namespace varnel::python
