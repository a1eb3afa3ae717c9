#include "firmware_ops/EepromWatch.h"

namespace varnel {

EepromWatch::EepromWatch(AppContext& app, const CTolmFrame& frame, int direction)
    : m_app(app), m_previous(app.m_onOpFinished)
{
    constexpr std::uint32_t kEepromRequest = 0xA2;
    m_app.m_onOpFinished = [this, &frame, direction](const OpRequest& request, bool succeeded) {
        if (m_previous)
            m_previous(request, succeeded);
        if (request.m_pFrame == &frame && request.m_nOpType == Op::VendorRequest &&
            request.m_nRequest == kEepromRequest && static_cast<int>(request.m_nDirection) == direction)
            m_result = succeeded;
    };
}

EepromWatch::~EepromWatch()
{
    m_app.m_onOpFinished = m_previous;
}

bool EepromWatch::Take()
{
    const bool result = m_result.value_or(false);
    m_result.reset();
    return result;
}

} // namespace varnel
