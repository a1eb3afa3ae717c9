#pragma once

#include "device/OpRequest.h"
#include "panel/Observers.h"

#include <utility>
#include <vector>

namespace varnel {

class AppContext;

// Notes how every request of the application finishes while the watch lives. A test step asks it whether its transfers really succeeded:
// the buffers alone cannot tell, since a failed IN transfer leaves them as they were.
class OpOutcomeWatch {
public:
    explicit OpOutcomeWatch(AppContext& app);
    OpOutcomeWatch(const OpOutcomeWatch&) = delete;
    OpOutcomeWatch& operator=(const OpOutcomeWatch&) = delete;

    // Requests of that operation finished so far, and how many of them succeeded. A request
    // still in the driver when its dispatcher stopped waiting has not finished.
    int Finished(OpType op) const;
    int Succeeded(OpType op) const;

private:
    std::vector<std::pair<OpType, bool>> m_outcomes;
    Subscription m_subscription; // last: ends before the outcomes it writes
};

} // namespace varnel
