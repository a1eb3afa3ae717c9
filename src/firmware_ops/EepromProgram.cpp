// Load EEPROM: the loader, then the image in blocks through vendor request 0xA2.
#include "firmware_ops/EepromProgram.h"

#include "device/OutputView.h"
#include "firmware_ops/DeviceGoneWatch.h"
#include "firmware_ops/Download.h"
#include "firmware_ops/EepromResult.h"
#include "firmware_ops/EepromVerify.h"
#include "firmware_ops/EepromWatch.h"
#include "firmware_ops/InputFile.h"
#include "firmware_ops/VendorBar.h"
#include "panel/AppContext.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmView.h"
#include "platform/ExitSignals.h"
#include "platform/StrFormat.h"
#include "platform/Trace.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace varnel {
namespace {

constexpr const char* kTooLargeText = "EEPROM image is larger than 65536 bytes: not programmed.\n";

struct BlockCount {
    std::size_t sent = 0;
    std::size_t failed = 0; // refused, failed, or not finished within the wait
    std::size_t total = 0;
    std::string serial;     // the serial number the first block carried, once it was written
    std::string goneDevice; // a block found this device gone: the blocks after it were not sent
};

// Sends the image block by block, the first block with fresh serial digits.
BlockCount SendBlocks(CTolmView& view, std::vector<std::uint8_t>& image, const SerialSources& serial)
{
    CTolmFrame& frame = view.Frame();
    AppContext& app = view.App();
    EepromWatch watch(app, frame, 0);
    const DeviceGoneWatch gone(app, frame);
    BlockCount count;
    const auto first = std::span(image).first(std::min(image.size(), kEepromBlockSize));
    const std::optional<std::string> serialText =
        !image.empty() && FillSerialNumber(first, serial) ? SerialText(first) : std::nullopt;
    const std::vector<EepromBlock> blocks = EepromBlocks(image.size());
    count.total = blocks.size();
    for (std::size_t number = 1; number <= blocks.size(); ++number) {
        const EepromBlock& block = blocks[number - 1];
        const LoaderRequest write = EepromWriteRequest(block);
        frame.WriteBuffer(BufferId::Vendor, 0, std::span(image).subspan(block.offset, block.length));
        view.m_nDownloadAddr = static_cast<std::int32_t>(block.address);
        view.m_nDownloadLen = static_cast<std::int32_t>(block.length);
        const std::string value = StrFormat("0x%4x", static_cast<unsigned>(write.value));
        const std::string lengthText = StrFormat("%4d", static_cast<int>(write.length));
        WriteVendorBar(frame,
                       {StrFormat("0x%X", static_cast<unsigned>(write.request)), value, lengthText, kDirectionOut});
        app.Ui().ShowProgress(StrFormat("block %zu of %zu", number, blocks.size()));
        view.SendOp(Op::VendorRequest);
        ++count.sent;
        const bool written = watch.Take();
        count.failed += written ? 0 : 1;
        if (written && number == 1 && serialText)
            count.serial = *serialText;
        if (gone.Gone()) {
            count.goneDevice = gone.Device();
            break;
        }
    }
    if (!blocks.empty())
        app.Ui().ShowProgress(std::string());
    return count;
}

} // namespace

void OnIDC_EPROM_LD(CTolmView& view, FirmwareImage& image, const SerialSources& serial)
{
    Trace("QVT:CTolmView::OnIDC_EPROM_LD()\n");
    OpenFileRequest dialog;
    dialog.title = "EEPROM Download";
    dialog.filter = "FirmwareFiles (*.bix)|*.bix||";
    dialog.defaultExtension = "bix";
    dialog.defaultFileName = "reradavi.dor";
    const std::optional<std::string> chosen = view.App().Ui().ChooseOpenFile(dialog);
    if (!chosen)
        return;
    ProgramEeprom(view, image, *chosen, serial);
}

void ProgramEeprom(CTolmView& view, FirmwareImage& image, const std::string& imagePath, const SerialSources& serial)
{
    AppContext& app = view.App();
    // Measured before anything is sent; an image that cannot be measured cannot be opened
    // either, and that is reported below after the loader, as for any missing image.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(imagePath, error);
    if (!error && size > kMaxEepromImage) {
        app.WarnUser("%s", kTooLargeText);
        return;
    }

    app.m_strLoaderFileName = LoaderBeside(imagePath);
    const std::string loader = app.m_strLoaderFileName;
    // Without its loader every block would fail: one warning that says which file is missing,
    // before anything is sent.
    std::string reason;
    if (!OpenInputFile(loader, reason)) {
        app.WarnUser("Cannot load EEPROM: the loader firmware %s cannot be opened (%s). It must lie beside the "
                     "image. Nothing was written.\n",
                     loader.c_str(), reason.c_str());
        return;
    }
    const DownloadFileResult loaded = DownloadFile(view, image, loader);
    if (loaded.declined)
        return;
    if (!loaded.goneDevice.empty()) {
        ReportJobResult(view, DeviceGoneText("EEPROM", "the loader", loaded.goneDevice));
        return;
    }

    InputFile file = OpenInputFile(app, imagePath);
    if (!file) {
        app.WarnUser("Error opening EEPROM file.\n");
        return;
    }
    auto bytes = ReadEepromImage(file.get());
    file.reset();
    if (!bytes) {
        app.WarnUser("Error opening EEPROM file.\n");
        return;
    }
    if (bytes->size() > kMaxEepromImage) {
        // The file grew after it was measured; never let an address wrap.
        app.WarnUser("%s", kTooLargeText);
        return;
    }
    BlockCount count;
    {
        // Once the first block is on its way the image is written whole, exit signal or not;
        // after a signal that came before, nothing is written.
        const ExitSignals::WholeWrite whole;
        if (ExitSignals::Received())
            return;
        count = SendBlocks(view, *bytes, serial);
    }
    if (!count.goneDevice.empty()) {
        ReportJobResult(
            view, DeviceGoneText("EEPROM", StrFormat("block %zu of %zu", count.sent, count.total), count.goneDevice));
        return;
    }
    std::string result = ProgrammingResultText(count.sent, count.failed);
    if (app.m_bVerifyEeprom)
        result += "; " +
                  (ExitSignals::Received() ? std::string(kVerifySkippedText) : VerifyAfterProgramming(view, imagePath));
    if (!count.serial.empty()) {
        // Said after the verify's requests and before the result, which stays the output's last line.
        view.Output().AppendAtEnd("EEPROM: serial number " + count.serial + "\n");
        app.Ui().ShowSerial(count.serial);
    }
    ReportJobResult(view, result);
}

} // namespace varnel
