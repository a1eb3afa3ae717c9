// Load EEPROM: the loader, then the image in blocks through vendor request 0xA2.
#include "firmware_ops/EepromProgram.h"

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

namespace varnel {
namespace {

constexpr const char* kTooLargeText = "EEPROM image is larger than 65536 bytes: not programmed.\n";

struct BlockCount {
    std::size_t sent = 0;
    std::size_t failed = 0; // refused, failed, or not finished within the wait
};

// Sends the open image block by block. `expected` is the image's size when it was measured
// (only for the progress text).
BlockCount SendBlocks(CTolmView& view, std::FILE* file, std::uintmax_t expected, const SerialSources& serial)
{
    CTolmFrame& frame = view.Frame();
    AppContext& app = view.App();
    EepromWatch watch(app, frame, 0);
    BlockCount count;
    const std::uintmax_t blocks = (expected + kEepromBlockSize - 1) / kEepromBlockSize;
    std::uintmax_t number = 1;
    for (std::uint32_t address = 0;; address += kEepromBlockSize, ++number) {
        const auto block = frame.VendorBuffer().first(kEepromBlockSize);
        const std::size_t length = std::fread(block.data(), 1, block.size(), file);
        if (length == 0)
            break;
        if (address >= kMaxEepromImage) {
            // The file grew after it was measured; never let an address wrap.
            app.WarnUser("%s", kTooLargeText);
            break;
        }
        if (address == 0)
            FillSerialNumber(block.first(length), serial);
        view.m_nDownloadAddr = static_cast<std::int32_t>(address);
        view.m_nDownloadLen = static_cast<std::int32_t>(length);
        const std::string value = StrFormat("0x%4x", address);
        const std::string lengthText = StrFormat("%4d", static_cast<int>(length));
        WriteVendorBar(frame, {"0xA2", value, lengthText, kDirectionOut});
        app.Ui().ShowProgress(StrFormat("block %ju of %ju", number, std::max(blocks, number)));
        view.SendOp(Op::VendorRequest);
        ++count.sent;
        count.failed += watch.Take() ? 0 : 1;
    }
    if (number > 1)
        app.Ui().ShowProgress(std::string());
    return count;
}

} // namespace

std::string LoaderBeside(const std::string& imagePath)
{
    const auto slash = imagePath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : imagePath.substr(0, slash);
    return folder + "/extload.bix";
}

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
    DownloadFile(view, image, loader);

    InputFile file = OpenInputFile(app, imagePath);
    if (!file) {
        app.WarnUser("Error opening EEPROM file.\n");
        return;
    }
    BlockCount count;
    {
        // Once the first block is on its way the image is written whole, exit signal or not;
        // after a signal that came before, nothing is written.
        const ExitSignals::WholeWrite whole;
        if (ExitSignals::Received())
            return;
        count = SendBlocks(view, file.get(), error ? 0 : size, serial);
    }
    file.reset();
    std::string result = ProgrammingResultText(count.sent, count.failed);
    if (app.m_bVerifyEeprom)
        result += "; " +
                  (ExitSignals::Received() ? std::string(kVerifySkippedText) : VerifyAfterProgramming(view, imagePath));
    app.Ui().ShowResult(result);
}

} // namespace varnel
