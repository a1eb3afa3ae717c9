/*
 * Turns the separate submission and completion events of a capture into whole requests and puts
 * requests and status codes into words. PairRequests goes through the events once, keeping in a
 * map where each open submission stands in the result. HalfOf makes a one-sided request of an
 * event, which is either appended as it is or, for a completion with an open submission, merged
 * into that entry. The events have to come in capture order, since a completion finds only
 * submissions seen before it.
 */
#include "driver/CapturedRequest.h"

#include "driver/UsbmonRecord.h"
#include "platform/StrFormat.h"

#include <cerrno>
#include <map>
#include <tuple>

namespace varnel {

std::string CapturedRequest::Describe() const
{
    static constexpr const char* kTypes[] = {"isochronous", "interrupt", "control", "bulk"};
    const char* type = transferType < 4 ? kTypes[transferType] : "unknown";
    const char* direction = In() ? "IN" : "OUT";
    if (setup) {
        const auto& s = *setup;
        return StrFormat("%s %s %02x %02x %02x %02x %02x %02x %02x %02x", type, direction, s[0], s[1], s[2], s[3], s[4],
                         s[5], s[6], s[7]);
    }
    // A control request known only by its completion has no setup packet and ends up here too,
    // listed by endpoint and length.
    return StrFormat("%s %s 0x%02x %u bytes", type, direction, endpoint, length);
}

namespace {

// A request as one of its events shows it: the submission's or the completion's half.
CapturedRequest HalfOf(const CapturedEvent& event)
{
    CapturedRequest request;
    request.time = event.Time();
    request.transferType = event.transferType;
    request.endpoint = event.endpoint;
    request.deviceAddress = event.deviceAddress;
    request.bus = event.bus;
    if (event.type == Usbmon::kSubmit) {
        request.submitRecord = event.record;
        request.setup = event.setup;
        request.length = event.length;
        // The payload belongs to one half only: OUT data to the submission, IN data to the
        // completion.
        if (!request.In())
            request.data = event.data;
    } else {
        request.completeRecord = event.record;
        request.status = event.status;
        if (request.In())
            request.data = event.data;
    }
    return request;
}

} // namespace

std::vector<CapturedRequest> PairRequests(const std::vector<CapturedEvent>& events)
{
    std::vector<CapturedRequest> requests;
    // Open submissions by what ties a completion to them.
    using Key = std::tuple<std::uint64_t, std::uint8_t, std::uint8_t, std::uint16_t>;
    // Holds indexes rather than pointers, because push_back may move the requests.
    std::map<Key, std::size_t> open;
    for (const CapturedEvent& event : events) {
        if (event.transferType == Usbmon::kIsochronous)
            continue;
        const Key key{event.urbId, event.endpoint, event.deviceAddress, event.bus};
        if (event.type == Usbmon::kSubmit) {
            // A second submission with the same key takes over the slot; the earlier request stays
            // in the list without a completion.
            open[key] = requests.size();
            requests.push_back(HalfOf(event));
        } else if (event.type == Usbmon::kComplete) {
            const auto found = open.find(key);
            if (found == open.end()) {
                // A completion whose submission came before the capture started.
                requests.push_back(HalfOf(event));
                continue;
            }
            CapturedRequest& request = requests[found->second];
            // Erased so that a later submission can use the same URB id again; 'request' refers
            // into the vector and stays valid.
            open.erase(found);
            const CapturedRequest completion = HalfOf(event);
            request.completeRecord = completion.completeRecord;
            request.status = completion.status;
            if (request.In())
                request.data = completion.data;
        }
    }
    return requests;
}

std::string UrbStatusName(std::int32_t status)
{
    // Statuses are negative errno values, so -EPIPE matches the case EPIPE. A positive 5 becomes
    // -5, matches no case and is shown as "5".
    switch (-status) {
    case 0: return "ok";
    case EPIPE: return "stall (-EPIPE)";
    case ENOENT: return "cancelled (-ENOENT)";
    case ECONNRESET: return "unlinked (-ECONNRESET)";
    case ESHUTDOWN: return "device gone (-ESHUTDOWN)";
    case ETIMEDOUT: return "timed out (-ETIMEDOUT)";
    case EPROTO: return "protocol error (-EPROTO)";
    case EOVERFLOW: return "babble (-EOVERFLOW)";
    case EREMOTEIO: return "short (-EREMOTEIO)";
    case ENODEV: return "no device (-ENODEV)";
    default: return std::to_string(status);
    }
}

} // namespace varnel
