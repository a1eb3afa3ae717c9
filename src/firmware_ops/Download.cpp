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
#include "firmware_ops/VendorBar.h"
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
        : m_view(view), m_frame(view.Frame()), m_app(view.App()), m_image(image), m_loaderAllowed(loaderAllowed)
    {}

    DownloadFileResult Run(const std::string& path)
    {
        switch (FirmwareFileKindOf(path)) {
        case FirmwareFileKind::IntelHex: RunHex(path); break;
        case FirmwareFileKind::RawImage: RunRaw(path); break;
        case FirmwareFileKind::Neither: m_app.WarnUser("Please select .hex or .bix file to download.\n"); break;
        }
        m_result.goneDevice = m_gone.Device();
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
        if (m_result.declined || m_gone.Gone())
            return; // without its loader the external writes would only fail
        if (ExternalPass() && HoldIfAuto() && InternalPass())
            ReleaseIfAuto();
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
        const auto buffer = m_frame.BulkBuffer().first(kMaxRawDownload);
        const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), file.get());
        file.reset();
        m_view.m_nDownloadLen = static_cast<std::int32_t>(read);
        m_view.m_nDownloadAddr = 0;
        if (HoldIfAuto() && Send(Op::CorvidDownload))
            ReleaseIfAuto();
    }

    bool ReachesExternalMemory() const
    {
        for (const ImageSegment& segment : m_image.Segments())
            if (segment.startAddress >= kExternalMemoryStart)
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

    // Each pass is false when its device was found gone: nothing more is sent then.
    bool ExternalPass()
    {
        for (const ImageSegment& segment : m_image.Segments()) {
            if (segment.startAddress >= kExternalMemoryStart) {
                m_frame.WriteBuffer(BufferId::Vendor, 0, m_image.SegmentBytes(segment));
                const std::string value = StrFormat("0x%x", static_cast<unsigned>(segment.startAddress));
                const std::string length = StrFormat("%d", static_cast<int>(segment.length));
                // 0xA3: the loader's external memory write.
                WriteVendorBar(m_frame, {"0xA3", value, length, kDirectionOut});
                if (!Send(Op::VendorRequest))
                    return false;
            }
            if (PendingLimitReached())
                return true;
        }
        return true;
    }

    bool InternalPass()
    {
        for (const ImageSegment& segment : m_image.Segments()) {
            if (segment.startAddress < kExternalMemoryStart) {
                m_frame.WriteBuffer(BufferId::Bulk, 0, m_image.SegmentBytes(segment));
                m_view.m_nDownloadLen = segment.length;
                m_view.m_nDownloadAddr = segment.startAddress;
                if (!Send(Op::CorvidDownload))
                    return false;
            }
            if (PendingLimitReached())
                return true;
        }
        return true;
    }

    // Sends one request unless the device was found gone; false once it is.
    bool Send(OpType op)
    {
        if (m_gone.Gone())
            return false;
        m_view.SendOp(op);
        return !m_gone.Gone();
    }

    // Requests stuck in the driver have used up the window's allowance: the rest of the pass
    // would only be refused.
    bool PendingLimitReached() const { return m_frame.m_nPendingOps >= m_app.m_nMaxPendingOps; }

    bool HoldIfAuto() { return !m_app.m_bAutoHoldRun || Send(Op::ResetHold); }

    void ReleaseIfAuto()
    {
        if (m_app.m_bAutoHoldRun)
            Send(Op::ResetRelease);
    }

    CTolmView& m_view;
    CTolmFrame& m_frame;
    AppContext& m_app;
    FirmwareImage& m_image;
    const bool m_loaderAllowed;
    DownloadFileResult m_result;
    DeviceGoneWatch m_gone{m_app, m_frame};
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
