/*
 * Keeps the outcome of the latest matching EEPROM request, so a caller can send one and then ask
 * Take how it ended.
 */
#include "firmware_ops/EepromWatch.h"

#include "panel/TolmFrm.h"
#include "platform/ChipFacts.h"

namespace varnel {

EepromWatch::EepromWatch(AppContext& app, const CTolmFrame& frame, int direction)
{
    m_subscription = app.m_opFinished.Subscribe([this, &frame, direction](const OpRequest& request, bool succeeded) {
        if (request.m_pFrame == &frame && request.m_nOpType == Op::VendorRequest &&
            request.m_nRequest == kLoaderEepromRequest && static_cast<int>(request.m_nDirection) == direction)
            m_result = succeeded;
    });
}

bool EepromWatch::Take()
{
    // No finished request counts as a failure, and the reset keeps an earlier success from
    // answering for the next request.
    const bool result = m_result.value_or(false);
    m_result.reset();
    return result;
}

} // namespace varnel
