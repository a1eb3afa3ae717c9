#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>

namespace varnel::vexa {

// The wire between the link ports of a two-ended development cable. Each direction buffers
// up to kCapacity bytes, so a sending end does not wait for the other end's program to run
// (the simulated chips run their code only while their host talks to them). Shared by both
// ends, which may run on different threads.
class LinkCable {
public:
    static constexpr std::size_t kCapacity = 4096;

    // 'side' is 0 or 1: the end asking.
    bool CanReceive(int side) const;
    bool CanSend(int side) const;
    std::uint8_t Receive(int side);
    void Send(int side, std::uint8_t value);
    void Clear(int side); // what waits for that end is lost (its chip was reset)

private:
    mutable std::mutex m_mutex;
    std::array<std::deque<std::uint8_t>, 2> m_toSide; // guarded by m_mutex
};

} // namespace varnel::vexa
