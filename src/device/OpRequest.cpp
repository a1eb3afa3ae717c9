#include "device/OpRequest.h"

namespace varnel {

const std::array<std::string_view, Op::kCount> kOpTypeNames = {
    "Get Device Desc",    "Get Config Desc",   "Get Pipe Info",   "Vendor Request",
    "Bulk Byte Transfer", "Corvid Download",   "Reset Pipe",      "Abort Pipe",
    "ISO Transfer",       "Set Interface",     "8051 Reset Hold", "8051 Reset Release",
    "Get URB Status",     "Get Current Frame", "Get String Desc", "Reset Port",
};

} // namespace varnel
