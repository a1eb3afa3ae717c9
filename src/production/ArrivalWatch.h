#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <thread>

namespace varnel {

class VexaDriver;

// Boards coming onto a driver's bus and leaving it, told from a thread of its own as the
// driver hears of them: `arrived` for each board whose arrival is not in `known`, `departed`
// for each known one that left. Stops when it goes.
class ArrivalWatch {
public:
    ArrivalWatch(const VexaDriver& driver, std::set<std::uint64_t> known,
                 std::function<void(unsigned number, std::uint64_t arrival)> arrived,
                 std::function<void(std::uint64_t arrival)> departed);
    ~ArrivalWatch();
    ArrivalWatch(const ArrivalWatch&) = delete;
    ArrivalWatch& operator=(const ArrivalWatch&) = delete;

private:
    void Watch(std::set<std::uint64_t> known);

    const VexaDriver& m_driver;
    std::function<void(unsigned, std::uint64_t)> m_arrived;
    std::function<void(std::uint64_t)> m_departed;
    std::atomic<bool> m_watching{true};
    std::thread m_thread;
};

// A request to a board failed: was it because the board left? The driver hears of that a
// moment after the request does, so this waits up to `grace` (less once `stop` is set).
bool WaitForDeparture(const VexaDriver& driver, std::uint64_t arrival, std::chrono::milliseconds grace,
                      const std::atomic<bool>& stop);

} // namespace varnel
