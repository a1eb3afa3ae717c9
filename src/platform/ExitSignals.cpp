#include "platform/ExitSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace varnel {
namespace {

std::atomic<int> g_received{0};
int g_wake[2] = {-1, -1};  // for the program's event loop and terminal reads
int g_watch[2] = {-1, -1}; // for the thread that runs the stop

struct StopState {
    std::mutex mutex;
    std::function<void()> stop;
    int wholeWrites = 0;
    bool stopped = false;
};

StopState& Stops()
{
    static StopState state;
    return state;
}

// Runs the stop when it is due; the caller holds the state's mutex.
void StopIfDue(StopState& state)
{
    if (state.stopped || !state.stop || g_received.load() == 0 || state.wholeWrites > 0)
        return;
    state.stopped = true;
    state.stop();
}

extern "C" void NoteExitSignal(int signal)
{
    int expected = 0;
    if (!g_received.compare_exchange_strong(expected, signal))
        ::_exit(128 + signal); // the second one: the user will not wait any longer
    const char byte = 1;
    [[maybe_unused]] const ssize_t woken = ::write(g_wake[1], &byte, 1); // async-signal-safe
    [[maybe_unused]] const ssize_t watched = ::write(g_watch[1], &byte, 1);
}

void WatchForSignal()
{
    char byte = 0;
    while (::read(g_watch[0], &byte, 1) < 0 && errno == EINTR) {
    }
    StopState& state = Stops();
    std::lock_guard lock(state.mutex);
    StopIfDue(state);
}

} // namespace

void ExitSignals::Install()
{
    if (g_wake[0] >= 0 || ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(g_watch, O_CLOEXEC) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = NoteExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a read waiting for the user's answer ends
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

int ExitSignals::Received()
{
    return g_received.load();
}

int ExitSignals::WakeFd()
{
    return g_wake[0];
}

void ExitSignals::OnStop(std::function<void()> stop)
{
    StopState& state = Stops();
    {
        std::lock_guard lock(state.mutex);
        const bool first = !state.stop;
        state.stop = std::move(stop);
        if (!first || g_watch[0] < 0)
            return;
    }
    // Blocked in its read until a signal comes; it lives as long as the process.
    std::thread(WatchForSignal).detach();
}

ExitSignals::WholeWrite::WholeWrite()
{
    StopState& state = Stops();
    std::lock_guard lock(state.mutex);
    ++state.wholeWrites;
}

ExitSignals::WholeWrite::~WholeWrite()
{
    StopState& state = Stops();
    std::lock_guard lock(state.mutex);
    --state.wholeWrites;
    StopIfDue(state);
}

} // namespace varnel
