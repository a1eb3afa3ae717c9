// Device discovery: which "Vexa-N" names open, and one control panel window per device.
#include "app/TolmApp.h"

#include "panel/DeviceList.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmView.h"
#include "platform/DriverApi.h"
#include "platform/Trace.h"

#include <algorithm>

namespace varnel {
namespace {

// The handle is a local and lives for this test alone, so the answer can be out of date by the
// time a caller acts on it.
bool DeviceOpens(const std::string& name)
{
    ScopedDriver device(name);
    return device.IsOpen();
}

} // namespace

// Rebuilds m_strDevList from nothing by trying every number in ascending order, one name to a
// line: with devices 0 and 2 it holds two lines and no trace of 1. A control panel whose view
// cannot refresh its device is then closed.
void CTolmApp::OnFileUpdateAllDevs()
{
    m_strDevList.clear();
    for (int n = 0; n < static_cast<int>(kDeviceNumbers); ++n) {
        const std::string name = DeviceName(static_cast<unsigned>(n));
        if (DeviceOpens(name)) {
            Trace("QVT:CTolmApp::OnFileUpdateAllDevs(): %s available\n", name.c_str());
            m_strDevList += name + "\n";
        }
    }
    for (CTolmDoc* doc : m_pDocTemplCtrl->ControlPanels()) {
        if (!doc->View().RefreshDevice())
            m_pDocTemplCtrl->CloseDocument(doc);
    }
}

// When the scan finds nothing the loop still runs after the warning, but OpenDeviceWindow finds no
// name in the list and returns null each time.
void CTolmApp::OnFileOpenAllDevs()
{
    OnFileUpdateAllDevs();
    const std::vector<std::string> names = DeviceListNames(m_strDevList);
    if (names.empty())
        WarnUser("No Corvid USB devices detected.\nYou may need to plug in (or install) USB devices.\nUse Open All "
                 "Devices to refresh display.\n");

    // One window for each device found, by its own number, so that a gap in the numbers does
    // not leave the devices after it without a window.
    for (int n = 0; n < static_cast<int>(kDeviceNumbers); ++n)
        OpenDeviceWindow(static_cast<unsigned>(n));
}

// Works from the list left by the last OnFileUpdateAllDevs, so a device plugged in since then gets
// null until the next scan.
CTolmDoc* CTolmApp::OpenDeviceWindow(unsigned n)
{
    const std::string name = DeviceName(n);
    const std::vector<std::string> names = DeviceListNames(m_strDevList);
    const auto listed = std::find(names.begin(), names.end(), name);
    // The range test also guards the index into m_pDevDocs below. The device is tried once more
    // because it may have gone or been taken since the scan.
    if (n >= kDeviceNumbers || listed == names.end() || !DeviceOpens(name))
        return nullptr;
    Trace("QVT:CTolmApp::OnFileOpenAllDevs(): %s available\n", name.c_str());
    CTolmDoc* shown = nullptr;
    for (CTolmDoc* doc : m_pDocTemplCtrl->ControlPanels()) {
        if (doc->View().GetCurrentDeviceName() == name) {
            Trace("QVT:CTolmApp::OnFileOpenAllDevs(): %s:%s is open\n", doc->Title().c_str(), name.c_str());
            // The first match is kept and the loop goes on, so every window on this device is
            // traced.
            shown = shown ? shown : doc;
        }
    }
    if (shown)
        return shown;
    Trace("QVT:CTolmApp::OnFileOpenAllDevs(): %s opening...\n", name.c_str());
    auto* doc = static_cast<CTolmDoc*>(m_pDocTemplCtrl->OpenNewDocument());
    if (!doc)
        return nullptr;
    m_pDevDocs[n] = doc;
    // The view takes a position in the list, not a device number: with 0 and 2 listed, n = 2
    // selects position 1, while the document is stored in slot 2.
    doc->View().SelectDevice(static_cast<int>(listed - names.begin()));
    return doc;
}

// A slot may still point to a document that has been closed, so the pointer is handed out only
// while the template owns it.
CTolmDoc* CTolmApp::DeviceDocument(int n) const
{
    if (n < 0 || n >= static_cast<int>(kDeviceNumbers) || !m_pDocTemplCtrl)
        return nullptr;
    CTolmDoc* doc = m_pDevDocs[n];
    return doc && m_pDocTemplCtrl->Owns(doc) ? doc : nullptr;
}

} // namespace varnel
