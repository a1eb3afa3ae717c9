// The firmware download: one file into the 8051, through the loader for external memory.
#include "firmware_ops/Download.h"

#include "firmware/FirmwareFileKind.h"
#include "firmware/FirmwareImage.h"
#include "firmware/HexReader.h"
#include "firmware/HexRecordCheck.h"
#include "firmware_ops/DeviceGoneWatch.h"
#include "firmware_ops/EepromResult.h"
#include "firmware_ops/InputFile.h"
#include "firmware_ops/OpOutcomeWatch.h"
#include "firmware_ops/PanelPort.h"
#include "jobs/DownloadJob.h"
#include "panel/AppContext.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmView.h"
#include "platform/StrFormat.h"
#include "platform/Trace.h"

#include <array>
#include <memory>
#include <vector>

namespace varnel {
namespace {

// One download, from the file's kind to the last release. `loaderAllowed` is the depth flag:
// false inside the loader's own download, so a loader can never call for itself again.
class Downloader {
public:
    Downloader(CTolmView& view, FirmwareImage& image, bool loaderAllowed)
        : m_view(view), m_app(view.App()), m_image(image), m_loaderAllowed(loaderAllowed)
    {}

    DownloadFileResult Run(const std::string& path)
    {
        switch (FirmwareFileKindOf(path)) {
        case FirmwareFileKind::IntelHex: RunHex(path); break;
        case FirmwareFileKind::RawImage: RunRaw(path); break;
        case FirmwareFileKind::Neither: m_app.WarnUser("Please select .hex or .bix file to download.\n"); break;
        }
        m_result.goneDevice = m_port.GoneDevice();
        return m_result;
    }

private:
    void RunHex(const std::string& path)
    {
        {
            InputFile file = OpenInputFile(m_app, path);
            if (!file) {
                m_app.WarnUser("Error opening Input file.\n");
                return;
            }
            if (!RecordsAccepted(file.get(), path)) {
                m_result.declined = true;
                return;
            }
            // Whatever the reader stored is sent, also after a failure it reported.
            m_result.hexResult = LoadHexFile(file.get(), m_image, [this](std::string_view text) {
                m_app.WarnUser("%.*s", static_cast<int>(text.size()), text.data());
            });
            m_result.hexFile = true;
            m_result.segments = m_image.Segments().size();
        }
        if (ReachesExternalMemory())
            DownloadLoader();
        if (m_result.declined || !m_port.GoneDevice().empty())
            return; // without its loader the external writes would only fail
        std::vector<DownloadSegment> segments;
        for (const ImageSegment& segment : m_image.Segments())
            segments.push_back({static_cast<std::uint32_t>(segment.startAddress), m_image.SegmentBytes(segment)});
        RunJob(segments);
    }

    // A damaged record would put a damaged image into the chip: the user decides first, unless
    // checksums are to be ignored. The file is read from its start again afterwards.
    bool RecordsAccepted(std::FILE* file, const std::string& path)
    {
        std::string text;
        std::array<char, 4096> chunk;
        for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0;)
            text.append(chunk.data(), got);
        std::rewind(file);
        if (m_app.m_bIgnoreChecksums)
            return true;
        const std::vector<HexLineFault> faults = FindHexFaults(text);
        if (faults.empty())
            return true;
        const std::string fault = HexFaultText(faults.front());
        Trace("QVT:CTolmView::DownloadFile(): %s\n", fault.c_str());
        MessageBoxRequest question{fault + " Download anyway?", kAppCaption, MessageButtons::YesNo,
                                   MessageIcon::Warning};
        if (m_app.Ui().ShowMessage(question) == MessageResult::Yes)
            return true;
        ReportJobResult(m_view,
                        "Download: " + path + " was not downloaded: " + fault + " Answered No to \"Download anyway?\"");
        return false;
    }

    void RunRaw(const std::string& path)
    {
        InputFile file = OpenInputFile(m_app, path);
        if (!file) {
            m_app.WarnUser("Error opening Input file.\n");
            return;
        }
        std::vector<std::uint8_t> bytes(kMaxRawDownload);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
        file.reset();
        const DownloadSegment segment{0, bytes};
        RunJob(std::span(&segment, 1));
    }

    // Failing requests report themselves in the output and the download goes on; only a
    // device found gone ends it. Hold and release go only with auto hold/run.
    void RunJob(std::span<const DownloadSegment> segments)
    {
        DownloadJob{segments, m_app.m_bAutoHoldRun != 0, OnFailure::GoOn}.Run(m_port);
    }

    bool ReachesExternalMemory() const
    {
        for (const ImageSegment& segment : m_image.Segments())
            if (static_cast<std::uint32_t>(segment.startAddress) >= kExternalMemoryStart)
                return true;
        return false;
    }

    void DownloadLoader()
    {
        const std::string loader = m_app.m_strLoaderFileName;
        if (!m_loaderAllowed) {
            Trace("QVT:CTolmView::DownloadFile(): loader %s reaches external memory itself: not loaded again\n",
                  loader.c_str());
            return;
        }
        Trace("loading loader:%s\n", loader.c_str());
        if (FirmwareFileKindOf(loader) == FirmwareFileKind::IntelHex) {
            // Read elsewhere, so this file's segments survive the loader's download.
            auto loaderImage = std::make_unique<FirmwareImage>();
            m_result.declined = Downloader(m_view, *loaderImage, false).Run(loader).declined;
        } else {
            Downloader(m_view, m_image, false).Run(loader);
        }
    }

    CTolmView& m_view;
    AppContext& m_app;
    FirmwareImage& m_image;
    const bool m_loaderAllowed;
    DownloadFileResult m_result;
    PanelPort m_port{m_view};
};

} // namespace

DownloadFileResult DownloadFile(CTolmView& view, FirmwareImage& image, const std::string& path)
{
    return Downloader(view, image, true).Run(path);
}

void OnIDC_DOWN_LOAD(CTolmView& view, FirmwareImage& image)
{
    Trace("QVT:CTolmView::OnIDC_DOWN_LOAD()\n");
    OpenFileRequest dialog;
    dialog.title = "Corvid Download";
    dialog.filter = "AllFiles (*.*)|*.*||";
    dialog.initialLocation = view.m_strDownloadFile;
    const std::optional<std::string> chosen = view.App().Ui().ChooseOpenFile(dialog);
    if (!chosen)
        return;
    view.m_strDownloadFile = *chosen;
    OpOutcomeWatch watch(view.App());
    const DownloadFileResult result = DownloadFile(view, image, *chosen);
    if (result.declined)
        return;
    if (!result.goneDevice.empty()) {
        ReportJobResult(view, DeviceGoneText("Download", {}, result.goneDevice));
        return;
    }
    // Memory writes: "Corvid Download" for internal memory, the loader's request for external.
    const int writes = watch.Finished(Op::CorvidDownload) + watch.Finished(Op::VendorRequest);
    const int failed = writes - watch.Succeeded(Op::CorvidDownload) - watch.Succeeded(Op::VendorRequest);
    if (writes > 0)
        ReportJobResult(view, failed > 0 ? StrFormat("Download: %d of %d writes failed", failed, writes)
                                         : StrFormat("Download: %d writes done", writes));
}

void OnLoadMonitor(CTolmView& view, FirmwareImage& image)
{
    Trace("QVT:CTolmView::OnLoadMonitor()\n");
    // A copy: the download must not see the setting change under it.
    const std::string monitor = view.App().m_strMonFileName;
    DownloadFile(view, image, monitor);
}

} // namespace varnel
