// The two ends of an operation's life as the window sees it.
#include "panel/TolmFrm.h"

#include "device/OutputView.h"
#include "panel/PendingLine.h"
#include "platform/Trace.h"

namespace varnel {

void CTolmFrame::OpStart(OpRequest& request)
{
    request.m_nOpIndex = m_nNextOpIndex;
    // Wraps instead of overflowing after 2^31 requests of one window.
    m_nNextOpIndex = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_nNextOpIndex) + 1u);
    const std::string line = PendingLine(request);
    Trace("QVT:CTolmFrame::OpStart():%s\n", line.c_str());
    m_wndPendingList.AddEntry(line);
}

void CTolmFrame::OpDone(OpRequest& request)
{
    const std::string line = PendingLine(request);
    Trace("QVT:CTolmFrame::OpDone():%s\n", line.c_str());
    // Searched from the second entry on, wrapping round, so every entry is looked at. A line
    // ends in ":" after the index, so no other request's line begins with this one.
    const int found = m_wndPendingList.FindStringPrefix(0, line);
    if (found >= 0)
        m_wndPendingList.DeleteEntry(found);
    if (request.m_pOutput)
        request.m_pOutput->AppendAtEnd(request.m_strOutput);
}

} // namespace varnel
