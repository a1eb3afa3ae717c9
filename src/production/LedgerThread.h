#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace varnel {

// The thread a ledger's database connection lives on, so that the thread that asks for a
// record can stop waiting (a signal, a server that does not answer) while the database call
// goes on. Work is done in order; a call that is given up on keeps the thread until it
// returns (if ever): the thread is then abandoned, and ends by itself.
class LedgerThread {
public:
    // One piece of work as the asking thread sees it.
    struct Call {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;                  // guarded by mutex
        std::atomic<bool> cancelled{false}; // the asker gave up: write nothing more
    };

    // `atEnd` runs on the thread as it ends (it closes the connection there).
    explicit LedgerThread(std::function<void()> atEnd);
    ~LedgerThread();
    LedgerThread(const LedgerThread&) = delete;
    LedgerThread& operator=(const LedgerThread&) = delete;

    std::shared_ptr<Call> Post(std::function<void(const std::atomic<bool>& cancelled)> work);
    // The thread is left to its work and ends when it returns; nothing more is posted.
    void Abandon();
    bool Abandoned() const { return m_abandoned; }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> work;
        bool quit = false;
    };
    static void Loop(std::shared_ptr<Shared> shared, std::function<void()> atEnd);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    bool m_abandoned = false;
};

} // namespace varnel
