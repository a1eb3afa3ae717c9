#pragma once

#include "driver/CapturedRequest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

// One place where two captures part ways.
struct CaptureDifference {
    enum class Kind { Changed, Inserted, Missing };
    Kind kind = Kind::Changed;
    // Index into each capture's requests; nothing on the side that lacks the request
    // (Inserted: only in B; Missing: only in A).
    std::optional<std::size_t> a;
    std::optional<std::size_t> b;
    // Changed: what differs ("setup", "length", "status", "data") and, for data, the first
    // byte that differs (or where the shorter one ends).
    std::string field;
    std::optional<std::size_t> offset;
};

struct CaptureComparison {
    std::vector<CaptureDifference> differences; // in capture order
    std::size_t aligned = 0;                    // request pairs matched up, changed ones included
    std::size_t changed = 0, inserted = 0, missing = 0;

    bool Equal() const { return differences.empty(); }
};

// Compares two captures request by request. Requests are matched on what they ask (transfer
// type, endpoint and direction, setup packet, length) along the longest common run, so a
// request inserted into or missing from one capture leaves the rest matched; a matched pair
// whose status or data differ is Changed. Between two matched stretches, requests of the same
// transfer type and endpoint that match nothing are taken as one changed request (a setup
// packet or length that differs) rather than a missing and an inserted one. Device addresses,
// bus numbers, URB ids and times take no part.
CaptureComparison CompareCaptures(const std::vector<CapturedRequest>& a, const std::vector<CapturedRequest>& b);

// The name of a difference kind: "changed", "inserted", "missing".
const char* DifferenceKindName(CaptureDifference::Kind kind);

} // namespace varnel
