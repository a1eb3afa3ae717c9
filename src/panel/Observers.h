#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace varnel {

// Holds one connection to an observer list and ends it when it goes out of scope (or is reset or
// assigned another). The list must outlive it.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> end) : m_end(std::move(end)) {}
    Subscription(Subscription&& other) noexcept : m_end(std::exchange(other.m_end, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_end = std::exchange(other.m_end, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { Reset(); }

    void Reset()
    {
        if (m_end)
            std::exchange(m_end, nullptr)();
    }

private:
    std::function<void()> m_end;
};

// A list of callbacks told about a change. Connect returns a token that Disconnect takes back;
// token 0 is never handed out. Used on the user-interface thread only. A callback may
// disconnect itself (or another) while being called.
template <typename... Args>
class ObserverList {
public:
    using Callback = std::function<void(Args...)>;
    using Token = std::uint64_t;

    Token Connect(Callback callback)
    {
        const Token token = ++m_lastToken;
        m_entries.push_back({token, std::move(callback)});
        return token;
    }

    // Connects the callback for as long as the subscription lives.
    [[nodiscard]] Subscription Subscribe(Callback callback)
    {
        return Subscription([this, token = Connect(std::move(callback))] { Disconnect(token); });
    }

    void Disconnect(Token token)
    {
        for (auto& entry : m_entries)
            if (entry.token == token)
                entry.token = 0; // removed after the current round of calls
        if (m_depth == 0)
            Compact();
    }

    void Notify(Args... args)
    {
        ++m_depth;
        // Callbacks connected during this round are not called until the next one.
        const std::size_t count = m_entries.size();
        for (std::size_t i = 0; i < count; ++i)
            if (m_entries[i].token != 0) {
                Callback callback = m_entries[i].callback; // survives a reallocation
                callback(args...);
            }
        if (--m_depth == 0)
            Compact();
    }

    std::size_t Count() const
    {
        std::size_t n = 0;
        for (const auto& entry : m_entries)
            n += entry.token != 0;
        return n;
    }

private:
    struct Entry {
        Token token;
        Callback callback;
    };

    void Compact()
    {
        std::erase_if(m_entries, [](const Entry& e) { return e.token == 0; });
    }

    std::vector<Entry> m_entries;
    Token m_lastToken = 0;
    int m_depth = 0;
};

} // namespace varnel
