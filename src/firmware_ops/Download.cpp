// The firmware download: one file into the 8051, through the loader for external memory.
#include "firmware_ops/Download.h"

#include "firmware/FirmwareFileKind.h"
#include "firmware/FirmwareImage.h"
#include "firmware/HexReader.h"
#include "firmware_ops/InputFile.h"
#include "firmware_ops/VendorBar.h"
#include "panel/AppContext.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmView.h"
#include "platform/StrFormat.h"
#include "platform/Trace.h"

#include <memory>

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
            // Whatever the reader stored is sent, also after a failure it reported.
            m_result.hexResult = LoadHexFile(file.get(), m_image, [this](std::string_view text) {
                m_app.WarnUser("%.*s", static_cast<int>(text.size()), text.data());
            });
            m_result.hexFile = true;
            m_result.segments = m_image.Segments().size();
        }
        if (ReachesExternalMemory())
            DownloadLoader();
        ExternalPass();
        HoldIfAuto();
        InternalPass();
        ReleaseIfAuto();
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
        HoldIfAuto();
        m_view.SendOp(Op::CorvidDownload);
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
            Downloader(m_view, *loaderImage, false).Run(loader);
        } else {
            Downloader(m_view, m_image, false).Run(loader);
        }
    }

    void ExternalPass()
    {
        for (const ImageSegment& segment : m_image.Segments()) {
            if (segment.startAddress >= kExternalMemoryStart) {
                m_frame.WriteBuffer(BufferId::Vendor, 0, m_image.SegmentBytes(segment));
                const std::string value = StrFormat("0x%x", static_cast<unsigned>(segment.startAddress));
                const std::string length = StrFormat("%d", static_cast<int>(segment.length));
                // 0xA3: the loader's external memory write.
                WriteVendorBar(m_frame, {"0xA3", value, length, kDirectionOut});
                m_view.SendOp(Op::VendorRequest);
            }
            if (PendingLimitReached())
                return;
        }
    }

    void InternalPass()
    {
        for (const ImageSegment& segment : m_image.Segments()) {
            if (segment.startAddress < kExternalMemoryStart) {
                m_frame.WriteBuffer(BufferId::Bulk, 0, m_image.SegmentBytes(segment));
                m_view.m_nDownloadLen = segment.length;
                m_view.m_nDownloadAddr = segment.startAddress;
                m_view.SendOp(Op::CorvidDownload);
            }
            if (PendingLimitReached())
                return;
        }
    }

    // Requests stuck in the driver have used up the window's allowance: the rest of the pass
    // would only be refused.
    bool PendingLimitReached() const { return m_frame.m_nPendingOps >= m_app.m_nMaxPendingOps; }

    void HoldIfAuto()
    {
        if (m_app.m_bAutoHoldRun)
            m_view.SendOp(Op::ResetHold);
    }

    void ReleaseIfAuto()
    {
        if (m_app.m_bAutoHoldRun)
            m_view.SendOp(Op::ResetRelease);
    }

    CTolmView& m_view;
    CTolmFrame& m_frame;
    AppContext& m_app;
    FirmwareImage& m_image;
    const bool m_loaderAllowed;
    DownloadFileResult m_result;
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
    DownloadFile(view, image, *chosen);
}

void OnLoadMonitor(CTolmView& view, FirmwareImage& image)
{
    Trace("QVT:CTolmView::OnLoadMonitor()\n");
    // A copy: the download must not see the setting change under it.
    const std::string monitor = view.App().m_strMonFileName;
    DownloadFile(view, image, monitor);
}

} // namespace varnel
