// Arrivals and departures on the driver, for a run that takes boards as they come.
#include "production/ArrivalWatch.h"

#include "driver/VexaDriver.h"

namespace varnel {
namespace {

// How long the watch waits for the driver before it looks whether it should end.
constexpr auto kStopPoll = std::chrono::milliseconds(50);

bool IsPresent(const VexaDriver& driver, std::uint64_t arrival)
{
    for (const VexaDriver::Presence& p : driver.Present())
        if (p.arrival == arrival)
            return true;
    return false;
}

} // namespace

// The thread starts in the last initialiser: `m_thread` is declared after the members Watch uses,
// so these are ready when it runs. Both callbacks run on that thread.
ArrivalWatch::ArrivalWatch(const VexaDriver& driver, std::set<std::uint64_t> known,
                           std::function<void(unsigned, std::uint64_t)> arrived,
                           std::function<void(std::uint64_t)> departed)
    : m_driver(driver), m_arrived(std::move(arrived)), m_departed(std::move(departed)),
      m_thread([this, known = std::move(known)]() mutable { Watch(std::move(known)); })
{}

// Returns once Watch has ended, so no callback comes afterwards; called from a callback, it would
// join its own thread.
ArrivalWatch::~ArrivalWatch()
{
    m_watching = false;
    m_thread.join();
}

void ArrivalWatch::Watch(std::set<std::uint64_t> known)
{
    while (m_watching) {
        // Taken before the list is read: a change in between leaves `seen` behind the driver's
        // count, so the wait below does not sleep through it.
        const std::uint64_t seen = m_driver.PresenceChanges();
        std::set<std::uint64_t> now;
        for (const VexaDriver::Presence& p : m_driver.Present()) {
            now.insert(p.arrival);
            if (!known.contains(p.arrival))
                m_arrived(p.number, p.arrival);
        }
        for (const std::uint64_t arrival : known)
            if (!now.contains(arrival))
                m_departed(arrival);
        known = std::move(now);
        while (m_watching && m_driver.WaitForPresenceChange(seen, kStopPoll) == seen) {
        }
    }
}

// Looks once before it heeds the deadline or `stop`, so a grace of 0 still finds a board already
// gone.
bool WaitForDeparture(const VexaDriver& driver, std::uint64_t arrival, std::chrono::milliseconds grace,
                      const std::atomic<bool>& stop)
{
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        const std::uint64_t seen = driver.PresenceChanges();
        if (!IsPresent(driver, arrival))
            return true;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero() || stop)
            return false;
        // Rounded up, as 0.4 ms left would otherwise become a wait of 0 and a busy loop.
        driver.WaitForPresenceChange(seen, std::chrono::ceil<std::chrono::milliseconds>(left));
    }
}

} // namespace varnel
