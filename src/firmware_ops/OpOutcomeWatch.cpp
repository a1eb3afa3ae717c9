/*
 * Collects the operation and outcome of finished requests in a list that the two counters scan on
 * demand.
 */
#include "firmware_ops/OpOutcomeWatch.h"

#include "panel/AppContext.h"

#include <algorithm>

namespace varnel {

OpOutcomeWatch::OpOutcomeWatch(AppContext& app)
    : m_subscription(app.m_opFinished.Subscribe([this](const OpRequest& request, bool succeeded) {
          // Requests of other kinds are not recorded and appear in neither count.
          if (request.m_nKind == OpKind::Command)
              m_outcomes.emplace_back(request.m_nOpType, succeeded);
      }))
{}

int OpOutcomeWatch::Finished(OpType op) const
{
    return static_cast<int>(
        std::count_if(m_outcomes.begin(), m_outcomes.end(), [op](const auto& o) { return o.first == op; }));
}

int OpOutcomeWatch::Succeeded(OpType op) const
{
    // With one success and one failure of an operation, Finished gives 2 and this gives 1.
    return static_cast<int>(
        std::count_if(m_outcomes.begin(), m_outcomes.end(), [op](const auto& o) { return o.first == op && o.second; }));
}

} // namespace varnel
