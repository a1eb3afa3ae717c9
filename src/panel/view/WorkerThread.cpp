#include "panel/view/WorkerThread.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace varnel {
namespace {

// Linux gives each thread its own nice value; -2 is two steps above normal. Without the right
// to raise it the call fails and the worker runs at normal priority.
void AskForHigherPriority()
{
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -2);
}

class WorkerPool : public std::enable_shared_from_this<WorkerPool> {
public:
    void Run(std::function<void()> work)
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(work));
        ++m_busy;
        if (m_idle > 0) {
            --m_idle;
            m_wake.notify_one();
            return;
        }
        ++m_live;
        std::thread([self = shared_from_this()] { self->Serve(); }).detach();
    }

    int Live()
    {
        std::lock_guard lock(m_mutex);
        return m_live;
    }

    int Busy()
    {
        std::lock_guard lock(m_mutex);
        return m_busy;
    }

    void SetIdleTime(std::chrono::milliseconds idle)
    {
        std::lock_guard lock(m_mutex);
        m_idleTime = idle;
    }

private:
    void Serve()
    {
        AskForHigherPriority();
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_queue.empty()) {
                ++m_idle;
                const bool woken = m_wake.wait_for(lock, m_idleTime, [this] { return !m_queue.empty(); });
                if (!woken) {
                    --m_idle;
                    --m_live;
                    return;
                }
            }
            std::function<void()> work = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            work();
            work = nullptr;
            lock.lock();
            --m_busy;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    int m_live = 0;
    int m_idle = 0; // threads waiting for work that no queued work has claimed yet
    int m_busy = 0;
    std::chrono::milliseconds m_idleTime{100};
};

// Each worker holds the pool too, so that a worker still in the driver while the process
// ends never finds it gone.
const std::shared_ptr<WorkerPool>& Pool()
{
    static const auto pool = std::make_shared<WorkerPool>();
    return pool;
}

} // namespace

void StartWorkerThread(std::function<void()> work)
{
    Pool()->Run(std::move(work));
}

int LiveWorkerCount()
{
    return Pool()->Live();
}

int BusyWorkerCount()
{
    return Pool()->Busy();
}

void SetWorkerIdleTime(std::chrono::milliseconds idle)
{
    Pool()->SetIdleTime(idle);
}

} // namespace varnel
