// The pipe lists and the device selector.
#include "panel/TolmFrm.h"

#include "panel/AppContext.h"
#include "panel/DeviceList.h"
#include "panel/PipeLists.h"
#include "platform/Trace.h"

namespace varnel {

namespace {

void Fill(BarControl& list, const std::vector<std::string>& entries)
{
    for (const std::string& entry : entries)
        list.AddEntry(entry);
    list.Select(list.EntryCount() - 1); // the last pipe; none when the list is empty
}

} // namespace

void CTolmFrame::UpdatePipeLists()
{
    m_wndBlkPipe.ClearEntries();
    m_wndIsoPipe.ClearEntries();
    m_wndResPipe.ClearEntries();
    // A copy taken under the table's lock: a "Get Pipe Info" running elsewhere never shows
    // half of a new table.
    const auto record = m_app.m_exec.PipeInformation();
    const PipeLists lists = BuildPipeLists(record);
    if (lists.tooMany) {
        m_app.WarnUser("Error updating pipes\n");
        return;
    }
    Fill(m_wndBlkPipe, lists.bulk);
    Fill(m_wndIsoPipe, lists.iso);
    Fill(m_wndResPipe, lists.reset);
}

void CTolmFrame::UpdateDevList()
{
    const std::vector<std::string> names = DeviceListNames(m_app.m_strDevList);
    m_wndComboDev.ClearEntries();
    // The table has room for kDeviceNumbers names.
    for (std::size_t slot = 0; slot < names.size() && slot < kDeviceNumbers; ++slot) {
        m_wndComboDev.AddEntry(names[slot]);
        m_strDevNames[slot] = names[slot];
    }
}

std::string CTolmFrame::GetCurrentDeviceName() const
{
    if (m_nCurDev < 0 || static_cast<std::size_t>(m_nCurDev) >= kDeviceNumbers)
        return {};
    return m_strDevNames[static_cast<std::size_t>(m_nCurDev)];
}

void CTolmFrame::SelectDevice(int i)
{
    if (i < 0 || static_cast<std::size_t>(i) >= kDeviceNumbers) {
        Trace("QVT:CTolmFrame::SelectDevice(): no device slot %d\n", i);
        return;
    }
    m_nCurDev = i;
    m_wndComboDev.Select(i);
    if (m_titleHook)
        m_titleHook(GetCurrentDeviceName());
}

} // namespace varnel
