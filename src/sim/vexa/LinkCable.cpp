/*
 * Moves bytes through one queue per receiving end: Send(0, x) appends to m_toSide[1], where
 * Receive(1) finds it.
 */
#include "sim/vexa/LinkCable.h"

namespace varnel::vexa {

bool LinkCable::CanReceive(int side) const
{
    std::lock_guard lock(m_mutex);
    return !m_toSide[side].empty();
}

bool LinkCable::CanSend(int side) const
{
    std::lock_guard lock(m_mutex);
    return m_toSide[1 - side].size() < kCapacity;
}

std::uint8_t LinkCable::Receive(int side)
{
    std::lock_guard lock(m_mutex);
    auto& queue = m_toSide[side];
    // A 0 may also be a real byte, so only CanReceive tells them apart.
    if (queue.empty())
        return 0;
    const std::uint8_t value = queue.front();
    queue.pop_front();
    return value;
}

void LinkCable::Send(int side, std::uint8_t value)
{
    std::lock_guard lock(m_mutex);
    auto& queue = m_toSide[1 - side];
    // A full queue drops the new byte.
    if (queue.size() < kCapacity)
        queue.push_back(value);
}

void LinkCable::Clear(int side)
{
    std::lock_guard lock(m_mutex);
    m_toSide[side].clear();
}

} // namespace varnel::vexa
