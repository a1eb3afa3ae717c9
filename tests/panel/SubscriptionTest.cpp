/*
 * Checks when a handler registered with an ObserverList stops being called. The Subscription
 * returned by Subscribe owns the connection, so the tests end it by scope, move, reassignment and
 * reset, then compare the calls heard with Count().
 */
#include "panel/Observers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace varnel {
namespace {

using Notice = ObserverList<const std::string&>;

TEST(Subscription, EndsWhenItGoesOutOfScopeInAnyOrder)
{
    Notice notice;
    std::vector<std::string> heard;
    auto outer = std::make_optional(notice.Subscribe([&](const std::string& s) { heard.push_back("outer " + s); }));
    {
        Subscription inner = notice.Subscribe([&](const std::string& s) { heard.push_back("inner " + s); });
        notice.Notify("1");
        // "1" reaches both handlers in subscription order, "2" only the inner one, and "3" nobody.
        outer.reset(); // the first one ends before the later one: nothing is left dangling
        notice.Notify("2");
    }
    notice.Notify("3");
    EXPECT_EQ(heard, (std::vector<std::string>{"outer 1", "inner 1", "inner 2"}));
    EXPECT_EQ(notice.Count(), 0u);
}

TEST(Subscription, MovedOrReassignedEndsOnce)
{
    Notice notice;
    int calls = 0;
    Subscription a = notice.Subscribe([&](const std::string&) { ++calls; });
    Subscription b = std::move(a);
    a.Reset(); // moved from: ends nothing
    EXPECT_EQ(notice.Count(), 1u);
    // Assignment drops the connection b already holds, so "x" adds 10; had the first handler
    // survived, calls would be 11.
    b = notice.Subscribe([&](const std::string&) { calls += 10; }); // the first connection ends
    notice.Notify("x");
    EXPECT_EQ(calls, 10);
    EXPECT_EQ(notice.Count(), 1u);
}

TEST(Subscription, MayEndWhileItsListIsNotifying)
{
    Notice notice;
    std::optional<Subscription> self;
    int calls = 0;
    self = notice.Subscribe([&](const std::string&) {
        ++calls;
        // Destroys the running handler's own subscription, so "x" counts 2 calls and "y" only 1,
        // giving 3.
        self.reset();
    });
    Subscription other = notice.Subscribe([&](const std::string&) { ++calls; });
    notice.Notify("x");
    notice.Notify("y");
    EXPECT_EQ(calls, 3);
}

} // namespace
} // namespace varnel
