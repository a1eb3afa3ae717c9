#include "panel/view/WorkerThread.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>
#include <semaphore.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace varnel {
namespace {

// Linux gives each thread its own nice value; -2 is two steps above normal. Without the right
// to raise it the call fails and the worker runs at normal priority.
void AskForHigherPriority()
{
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -2);
}

// A counting semaphore for one waiting worker. Posting costs a system call only when the worker
// already sleeps, and a woken worker has no lock to take again (a condition variable would make
// it take its mutex on waking and wake nobody on letting go of it: one more system call on
// every hand-off).
class Wakeup {
public:
    Wakeup() { sem_init(&m_sem, 0, 0); }
    ~Wakeup() { sem_destroy(&m_sem); }
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    void Post() { sem_post(&m_sem); }

    void Wait()
    {
        while (sem_wait(&m_sem) != 0 && errno == EINTR) {
        }
    }

    // False when the time ran out first. The wall clock serves: a jump of it only makes an idle
    // worker end sooner or later.
    bool WaitFor(std::chrono::milliseconds timeout)
    {
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        const auto nanoseconds = std::chrono::nanoseconds(timeout).count() + deadline.tv_nsec;
        deadline.tv_sec += static_cast<time_t>(nanoseconds / 1000000000);
        deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
        for (;;) {
            if (sem_timedwait(&m_sem, &deadline) == 0)
                return true;
            if (errno != EINTR)
                return false;
        }
    }

private:
    sem_t m_sem;
};

// Idle workers wait on a stack, each on a wakeup of its own. New work goes to the worker that
// became idle last: its stack and caches are still warm, and the others run out their idle
// time and end.
class WorkerPool : public std::enable_shared_from_this<WorkerPool> {
public:
    void Run(std::function<void()> work)
    {
        std::unique_lock lock(m_mutex);
        ++m_busy;
        if (!m_idle.empty()) {
            Worker* worker = m_idle.back();
            m_idle.pop_back();
            worker->work = std::move(work);
            lock.unlock();
            worker->wake.Post();
            return;
        }
        ++m_live;
        lock.unlock();
        std::thread([self = shared_from_this(), first = std::move(work)]() mutable {
            self->Serve(std::move(first));
        }).detach();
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
    struct Worker {
        Wakeup wake; // posted once work has been put in 'work'
        std::function<void()> work;
    };

    void Serve(std::function<void()> first)
    {
        AskForHigherPriority();
        Worker self;
        self.work = std::move(first);
        while (self.work) {
            self.work();
            self.work = nullptr;
            if (!WaitForWork(self))
                return;
        }
    }

    // False when the idle time ran out with no work; the thread then ends.
    bool WaitForWork(Worker& self)
    {
        std::chrono::milliseconds idleTime;
        {
            std::lock_guard lock(m_mutex);
            --m_busy;
            m_idle.push_back(&self);
            idleTime = m_idleTime;
        }
        if (self.wake.WaitFor(idleTime))
            return true;
        std::unique_lock lock(m_mutex);
        const auto it = std::find(m_idle.begin(), m_idle.end(), &self);
        if (it != m_idle.end()) {
            m_idle.erase(it);
            --m_live;
            return false;
        }
        // Work was given to this worker just as its time ran out; its wake is on the way.
        lock.unlock();
        self.wake.Wait();
        return true;
    }

    std::mutex m_mutex;
    std::vector<Worker*> m_idle; // last to become idle at the back
    int m_live = 0;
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
