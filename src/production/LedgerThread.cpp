// The ledger's own thread: database calls there, waits bounded here.
#include "production/LedgerThread.h"

namespace varnel {

LedgerThread::LedgerThread(std::function<void()> atEnd) : m_shared(std::make_shared<Shared>())
{
    // The thread holds its own reference to the shared state, so queue and mutex outlive this
    // object when the destructor detaches.
    m_thread = std::thread(Loop, m_shared, std::move(atEnd));
}

LedgerThread::~LedgerThread()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->quit = true;
    }
    m_shared->wake.notify_one();
    if (m_abandoned)
        m_thread.detach(); // it owns what it uses and ends when its call returns
    else
        m_thread.join();
}

void LedgerThread::Loop(std::shared_ptr<Shared> shared, std::function<void()> atEnd)
{
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->quit || !shared->work.empty(); });
            // Quit alone does not end the loop: with two calls still queued, both run before the
            // break, and a joining destructor waits for them.
            if (shared->work.empty())
                break;
            next = std::move(shared->work.front());
            shared->work.pop_front();
        }
        // Runs unlocked, so Post and Abandon need not wait for a slow call.
        next();
    }
    if (atEnd)
        atEnd();
}

std::shared_ptr<LedgerThread::Call> LedgerThread::Post(std::function<void(const std::atomic<bool>& cancelled)> work)
{
    auto call = std::make_shared<Call>();
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->work.push_back([call, work = std::move(work)] {
            // A call cancelled while still queued skips its work but is marked done all the same,
            // which wakes its waiter.
            if (!call->cancelled)
                work(call->cancelled);
            {
                std::lock_guard done(call->mutex);
                call->done = true;
            }
            call->ended.notify_all();
        });
    }
    m_shared->wake.notify_one();
    return call;
}

void LedgerThread::Abandon()
{
    m_abandoned = true;
    std::lock_guard lock(m_shared->mutex);
    // Calls dropped here never become done, so a wait on one needs a limit of its own.
    m_shared->work.clear();
}

} // namespace varnel
