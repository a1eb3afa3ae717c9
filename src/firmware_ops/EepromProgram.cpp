// Load EEPROM: the loader, then the image in blocks through vendor request 0xA2.
#include "firmware_ops/EepromProgram.h"

#include "device/OutputView.h"
#include "firmware_ops/DeviceGoneWatch.h"
#include "firmware_ops/Download.h"
#include "firmware_ops/EepromResult.h"
#include "firmware_ops/EepromVerify.h"
#include "firmware_ops/InputFile.h"
#include "firmware_ops/PanelPort.h"
#include "jobs/EepromJob.h"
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

// Sends the image block by block through the panel, the first block with fresh serial digits:
// a failing block reports itself in the output and the rest still go, until a request finds
// the device gone.
EepromJobResult SendBlocks(CTolmView& view, std::vector<std::uint8_t>& image, const SerialSources& serial,
                           std::string& goneDevice)
{
    const auto first = std::span(image).first(std::min(image.size(), kEepromBlockSize));
    const std::optional<std::string> serialText =
        !image.empty() && FillSerialNumber(first, serial) ? SerialText(first) : std::nullopt;
    EepromJob job;
    job.image = image;
    job.serial = serialText.value_or(std::string());
    job.readIds = false; // the loader runs already: the panel downloaded it as a file
    job.onFailure = OnFailure::GoOn;
    job.blockStarts = [&view](std::size_t number, std::size_t blocks) {
        view.App().Ui().ShowProgress(StrFormat("block %zu of %zu", number, blocks));
    };
    PanelPort port(view);
    const EepromJobResult result = job.Run(port);
    goneDevice = port.GoneDevice();
    if (result.blocks > 0)
        view.App().Ui().ShowProgress(std::string());
    return result;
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
    EepromJobResult blocks;
    std::string goneDevice;
    {
        // Once the first block is on its way the image is written whole, exit signal or not;
        // after a signal that came before, nothing is written.
        const ExitSignals::WholeWrite whole;
        if (ExitSignals::Received())
            return;
        blocks = SendBlocks(view, *bytes, serial, goneDevice);
    }
    const std::size_t sent = blocks.blocksWritten + blocks.blocksFailed;
    if (!goneDevice.empty()) {
        ReportJobResult(view, DeviceGoneText("EEPROM", StrFormat("block %zu of %zu", sent, blocks.blocks), goneDevice));
        return;
    }
    std::string result = ProgrammingResultText(sent, blocks.blocksFailed);
    if (app.m_bVerifyEeprom)
        result += "; " +
                  (ExitSignals::Received() ? std::string(kVerifySkippedText) : VerifyAfterProgramming(view, imagePath));
    if (!blocks.serial.empty()) {
        // Said after the verify's requests and before the result, which stays the output's last line.
        view.Output().AppendAtEnd("EEPROM: serial number " + blocks.serial + "\n");
        app.Ui().ShowSerial(blocks.serial);
    }
    ReportJobResult(view, result);
}

} // namespace varnel
