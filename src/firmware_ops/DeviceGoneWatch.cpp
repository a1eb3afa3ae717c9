/*
 * Listens to finished operations and keeps the device name from the first failed request of one
 * frame that found its device gone.
 */
#include "firmware_ops/DeviceGoneWatch.h"

#include "panel/TolmFrm.h"

namespace varnel {

DeviceGoneWatch::DeviceGoneWatch(AppContext& app, const CTolmFrame& frame)
{
    // The handler keeps the frame's address, so the frame must outlive the watch.
    m_subscription = app.m_opFinished.Subscribe([this, &frame](const OpRequest& request, bool succeeded) {
        if (!succeeded && m_device.empty() && request.m_pFrame == &frame && DeviceGone(request))
            m_device = request.m_strDevName;
    });
}

std::string DeviceGoneText(const std::string& job, const std::string& where, const std::string& device)
{
    return job + ": stopped" + (where.empty() ? std::string() : " at " + where) + ": " + device + " is not attached";
}

} // namespace varnel
