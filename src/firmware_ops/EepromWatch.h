#pragma once

#include "panel/AppContext.h"

#include <functional>
#include <optional>

namespace varnel {

class CTolmFrame;

// Whether the EEPROM requests (vendor request 0xA2) of one frame in one direction finished,
// and succeeded: hooked into the application's finished-request notice for as long as it
// lives, chained to whoever listened before. A request refused at the pending limit, or still
// in the driver when its wait ended, is never seen.
class EepromWatch {
public:
    // direction: 0 for writes (OUT), 1 for reads (IN).
    EepromWatch(AppContext& app, const CTolmFrame& frame, int direction);
    ~EepromWatch();
    EepromWatch(const EepromWatch&) = delete;
    EepromWatch& operator=(const EepromWatch&) = delete;

    // The outcome of the request since the last call; false when none finished.
    bool Take();

private:
    AppContext& m_app;
    std::function<void(const OpRequest&, bool)> m_previous;
    std::optional<bool> m_result;
};

} // namespace varnel
