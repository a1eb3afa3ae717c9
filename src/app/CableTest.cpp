#include "app/CableTest.h"

#include "app/TolmApp.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmView.h"
#include "platform/DriverApi.h"
#include "platform/Trace.h"

#include <algorithm>

namespace varnel {
namespace {

constexpr const char* kLoading = "Loading ...";
constexpr const char* kRunning = "Running ...";
constexpr const char* kNotAvailable = "Not Available";
constexpr const char* kBadLoad = "Bad Load";
constexpr const char* kGood = "GOOD";
constexpr const char* kBad = "BAD";
constexpr const char* kBadEeprom = "BAD E2";
constexpr const char* kFailedRenum = "Failed Renum";

// Bytes the two ends' bulk buffers are compared over.
constexpr std::size_t kLoopBytes = 64;

bool SameLoopBytes(CTolmView& a, CTolmView& b)
{
    const auto x = a.Frame().BulkBuffer().first(kLoopBytes);
    const auto y = b.Frame().BulkBuffer().first(kLoopBytes);
    return std::equal(x.begin(), x.end(), y.begin());
}

// Sends out of one end's OUT pipe (entry 1), reads at the other end's IN pipe (entry 0).
bool Crossed(CTolmView& from, CTolmView& to)
{
    const bool sent = SendBulkOnEntry(from, 1);
    const bool received = SendBulkOnEntry(to, 0);
    return sent && received && SameLoopBytes(from, to);
}

} // namespace

CableTest::CableTest(CTolmApp& app) : m_app(app)
{
    m_scanTimer.onTick = [this](unsigned id) { OnTimer(id); };
    m_loopTimer.onTick = [this](unsigned id) { OnTimer(id); };
}

CableTest::Port CableTest::PortOf(int device)
{
    return device == 0 ? Port{m_strStatus1, m_strResult1, 0} : Port{m_strStatus2, m_strResult2, 1};
}

// Present when the device list holds the name anywhere: "Vexa-1" is found in "Vexa-10" too.
bool CableTest::Present(int device) const
{
    return m_app.m_strDevList.find(DeviceName(static_cast<unsigned>(device))) != std::string::npos;
}

// The control panel Open All Devices opened for the device; none when the name was only found
// inside another one.
CTolmView* CableTest::ViewOf(int device) const
{
    CTolmDoc* doc = m_app.DeviceDocument(device);
    return doc ? &doc->View() : nullptr;
}

void CableTest::Show()
{
    if (onShow)
        onShow();
}

void CableTest::StartScan()
{
    m_bScanning = 1;
    if (!m_scanTimer.Start(kScanTimerId, scanPeriod))
        m_app.WarnUser("Couldn't get timer -- Cable Test will not work\n");
}

void CableTest::OnInitDialog()
{
    StartScan();
}

void CableTest::OnOK()
{
    Trace("QVT:CDlgTest::OnOK()\n");
    if (m_bScanning) {
        m_bScanning = 0;
        m_scanTimer.Kill();
    } else {
        StartScan();
    }
}

void CableTest::OnCancel()
{
    Trace("QVT:CDlgTest::OnCancel()\n");
    m_scanTimer.Kill();
    // The dialog's timers end with its window.
    m_loopTimer.Kill();
    if (onClose)
        onClose();
}

void CableTest::OnTimer(unsigned id)
{
    Trace("QVT:CDlgTest::OnTimer():nIDEvent=%x\n", id);
    if (id == kScanTimerId)
        ScanTick();
    else if (id == kLoopTimerId)
        LoopTick();
}

void CableTest::ScanTick()
{
    // While a port loads, the device list is left alone.
    if (m_strStatus1 != kLoading && m_strStatus2 != kLoading)
        m_app.OnFileOpenAllDevs();
    Trace("QVT:CDlgTest::Checking devices()\n");
    ScanPort(0);
    ScanPort(1);
    if (Present(0) && Present(1) && m_strStatus1 != kNotAvailable && m_strStatus2 != kNotAvailable) {
        Trace("QVT:CDlgTest::get the loop back test timer()\n");
        if (!m_loopTimer.Start(kLoopTimerId, loopPeriod))
            m_app.WarnUser("Couldn't get m_nLoopTimerID -- Cable Test will not work\n");
    }
}

void CableTest::ScanPort(int device)
{
    Port port = PortOf(device);
    if (!Present(device)) {
        port.result = kBad;
        port.status = kNotAvailable;
        Show();
        return;
    }
    if (port.status == kLoading || port.status == kRunning)
        return;
    // Port 1 waits for the other end; port 2 loads on its own.
    if (device == 0 && !Present(1))
        return;
    port.status = kLoading;
    Show();
    CTolmView* view = ViewOf(device);
    if (!view || !CheckCableEeprom(*view, m_app.m_image, identity, eepromSettle)) {
        port.result = kBadEeprom;
        port.status = kNotAvailable;
        Show();
        return;
    }
    LoadCableFirmware(*view, m_app.m_image);
}

void CableTest::LoopTick()
{
    Trace("QVT:CDlgTest::do the loop back test()\n");
    m_loopTimer.Kill();
    if (!Present(0))
        return;
    if (m_strStatus1 != kRunning) {
        m_strStatus1 = kRunning;
        Show();
        return;
    }
    if (!Present(1))
        return;
    if (m_strStatus2 != kRunning) {
        m_strStatus2 = kRunning;
        Show();
        return;
    }
    ++m_loopChecks;
    CheckLoop();
    if (onLoopChecked)
        onLoopChecked();
}

// Whether the end came back with the firmware's identity and its two pipes.
bool CableTest::CheckRenumerated(int device)
{
    Port port = PortOf(device);
    CTolmView* view = ViewOf(device);
    const auto productId = [this] { return ReadLe16(m_app.m_exec.DeviceDescriptor(), 10); };
    if (view) {
        view->SendOp(Op::GetDeviceDesc);
        if (productId() != identity.firmwareProductId) {
            port.result = kFailedRenum;
            Show();
        }
        view->SendOp(Op::GetPipeInfo);
    }
    if (!view || PipeInfoLayout::PipeCount(m_app.m_exec.PipeInformation()) != 2 ||
        productId() != identity.firmwareProductId) {
        port.result = kBad;
        port.status = kBadLoad;
        Show();
        return false;
    }
    return true;
}

void CableTest::CheckLoop()
{
    // An end that failed its load carries no data, so nothing crossed the cable into the
    // other end either: its reading says so rather than staying blank.
    if (!CheckRenumerated(0)) {
        m_strResult2 = kBad;
        Show();
        return;
    }
    if (!CheckRenumerated(1)) {
        m_strResult1 = kBad;
        Show();
        return;
    }
    CTolmView& end0 = *ViewOf(0);
    CTolmView& end1 = *ViewOf(1);
    // Out of port 2 into port 1, then the other way. Both ends' buffers hold the test pattern
    // before either transfer, so equal bytes count only when both transfers really succeeded.
    m_strResult1 = Crossed(end1, end0) ? kGood : kBad;
    m_strResult2 = Crossed(end0, end1) ? kGood : kBad;
    Show();
}

} // namespace varnel
