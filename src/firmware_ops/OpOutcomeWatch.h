#pragma once

#include "device/OpRequest.h"

#include <functional>
#include <utility>
#include <vector>

namespace varnel {

class AppContext;

// Notes how every request of the application finishes while the watch lives, and passes each
// on to whoever listened before. A test step asks it whether its transfers really succeeded:
// the buffers alone cannot tell, since a failed IN transfer leaves them as they were. Watches
// end in the reverse order of their start.
class OpOutcomeWatch {
public:
    explicit OpOutcomeWatch(AppContext& app);
    ~OpOutcomeWatch();
    OpOutcomeWatch(const OpOutcomeWatch&) = delete;
    OpOutcomeWatch& operator=(const OpOutcomeWatch&) = delete;

    // Requests of that operation finished so far, and how many of them succeeded. A request
    // still in the driver when its dispatcher stopped waiting has not finished.
    int Finished(OpType op) const;
    int Succeeded(OpType op) const;

private:
    using Hook = std::function<void(const OpRequest&, bool)>;

    AppContext& m_app;
    Hook m_previous;
    std::vector<std::pair<OpType, bool>> m_outcomes;
};

} // namespace varnel
