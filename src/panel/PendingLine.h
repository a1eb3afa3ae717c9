#pragma once

#include "device/OpRequest.h"

#include <cstdint>
#include <string>

namespace varnel {

// The pending-operations list line of a request: "Pending: OpIndex=%d: OpType=%d=%s" with the
// operation's name, or "...=???" for an OpType outside the table. Built again when the request
// is done, to find its line.
std::string PendingLine(std::int32_t opIndex, OpType opType);

inline std::string PendingLine(const OpRequest& request)
{
    return PendingLine(request.m_nOpIndex, request.m_nOpType);
}

} // namespace varnel
