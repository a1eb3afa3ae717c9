#include "panel/PendingLine.h"

#include "platform/StrFormat.h"

namespace varnel {

std::string PendingLine(std::int32_t opIndex, OpType opType)
{
    // The type is shown as the signed number the list has always shown.
    const int shownType = static_cast<int>(opType);
    if (opType < Op::kCount) {
        const std::string name(kOpTypeNames[opType]);
        return StrFormat("Pending: OpIndex=%d: OpType=%d=%s", opIndex, shownType, name.c_str());
    }
    return StrFormat("Pending: OpIndex=%d: OpType=%d=???", opIndex, shownType);
}

} // namespace varnel
