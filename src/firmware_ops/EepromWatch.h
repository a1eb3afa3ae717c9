#pragma once

#include "panel/AppContext.h"

#include <optional>

namespace varnel {

class CTolmFrame;

// Whether the EEPROM requests (vendor request 0xA2) of one frame in one direction finished,
// and succeeded: subscribed to the application's finished-request notice for as long as it
// lives. A request refused at the pending limit, or still
// in the driver when its wait ended, is never seen.
class EepromWatch {
public:
    // direction: 0 for writes (OUT), 1 for reads (IN).
    EepromWatch(AppContext& app, const CTolmFrame& frame, int direction);
    EepromWatch(const EepromWatch&) = delete;
    EepromWatch& operator=(const EepromWatch&) = delete;

    // The outcome of the request since the last call; false when none finished.
    bool Take();

private:
    std::optional<bool> m_result;
    Subscription m_subscription; // last: ends before the result it writes
};

} // namespace varnel
