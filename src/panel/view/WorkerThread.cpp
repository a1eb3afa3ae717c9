#include "panel/view/WorkerThread.h"

#include "panel/view/TolmView.h"

#include <atomic>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace varnel {
namespace {

std::atomic<int> g_liveWorkers{0};

// Linux gives each thread its own nice value; -2 is two steps above normal. Without the right
// to raise it the call fails and the worker runs at normal priority.
void AskForHigherPriority()
{
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -2);
}

} // namespace

void StartWorkerThread(std::function<void()> work)
{
    ++g_liveWorkers;
    std::thread([work = std::move(work)] {
        AskForHigherPriority();
        work();
        --g_liveWorkers;
    }).detach();
}

int LiveWorkerCount()
{
    return g_liveWorkers.load();
}

} // namespace varnel
