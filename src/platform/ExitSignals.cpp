#include "platform/ExitSignals.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace varnel {
namespace {

std::atomic<int> g_received{0};
int g_wake[2] = {-1, -1};

extern "C" void NoteExitSignal(int signal)
{
    int expected = 0;
    g_received.compare_exchange_strong(expected, signal);
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(g_wake[1], &byte, 1); // async-signal-safe
}

} // namespace

void ExitSignals::Install()
{
    if (g_wake[0] >= 0 || ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0)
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

} // namespace varnel
