// libFuzzer target: whatever a capture file holds, reading it, pairing its requests and
// comparing it with itself cut short stay within the bytes; a capture equals itself.
#include "driver/CaptureDiff.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string error;
    const auto events = varnel::ParseUsbCapture(std::vector<std::uint8_t>(data, data + size), error);
    if (!events)
        return 0;
    const auto requests = varnel::PairRequests(*events);
    for (const auto& r : requests)
        r.Describe();
    if (!varnel::CompareCaptures(requests, requests).Equal())
        std::abort();
    const std::vector<varnel::CapturedRequest> half(requests.begin(), requests.begin() + requests.size() / 2);
    const auto comparison = varnel::CompareCaptures(requests, half);
    if (comparison.missing != requests.size() - half.size())
        std::abort();
    return 0;
}
