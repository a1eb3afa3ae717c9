/*
 * Fills the vendor request fields and selects the direction entry by its text.
 */
#include "firmware_ops/VendorBar.h"

#include "panel/TolmFrm.h"

namespace varnel {

void WriteVendorBar(CTolmFrame& frame, const VendorBarFields& fields)
{
    frame.m_wndVenReq.SetText(fields.request);
    frame.m_wndVenValue.SetText(fields.value);
    frame.m_wndVenLength.SetText(fields.length);
    // When no entry matches the text exactly, the direction selected before stays in force.
    for (int i = 0; i < frame.m_wndVenDir.EntryCount(); ++i) {
        if (frame.m_wndVenDir.EntryText(i) == fields.direction) {
            frame.m_wndVenDir.Select(i);
            break;
        }
    }
}

} // namespace varnel
