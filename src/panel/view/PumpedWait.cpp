#include "panel/view/PumpedWait.h"

#include "panel/view/UiThread.h"

#include <algorithm>

namespace varnel {
namespace {

// Short enough that the window follows the work, long enough to cost nothing: a worker that
// finishes ends the slice at once.
constexpr std::chrono::milliseconds kPumpSlice{20};

// Enter/Leave and the hold on handed-over work, undone on every path.
class PumpScope {
public:
    explicit PumpScope(WaitPump& pump) : m_pump(pump)
    {
        UiThread::Hold();
        m_pump.Enter();
    }
    ~PumpScope()
    {
        m_pump.Leave();
        UiThread::Release();
    }
    PumpScope(const PumpScope&) = delete;
    PumpScope& operator=(const PumpScope&) = delete;

private:
    WaitPump& m_pump;
};

} // namespace

ManualResetEvent::WaitResult PumpedWait(WaitPump& pump, ManualResetEvent& done, std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    using WaitResult = ManualResetEvent::WaitResult;
    const Clock::time_point end = Clock::now() + timeout;
    PumpScope scope(pump);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left <= std::chrono::milliseconds::zero())
            return done.IsSet() ? WaitResult::Signalled : WaitResult::TimedOut;
        if (done.WaitFor(std::min(left, kPumpSlice)) == WaitResult::Signalled)
            return WaitResult::Signalled;
        pump.Pump();
    }
}

} // namespace varnel
