#pragma once

#include <chrono>
#include <functional>

namespace varnel {

// Runs the work on a worker thread of its own, which asks for a priority two steps above
// normal (a refusal is ignored). No two pieces of work ever share a thread at the same time,
// so a request stuck in the driver keeps its thread and no other. A thread whose work has
// returned waits a short while for the next request before it ends; that saves thread
// creation when requests follow each other quickly.
void StartWorkerThread(std::function<void()> work);

// Threads that exist (busy or waiting for work), and threads running work.
int LiveWorkerCount();
int BusyWorkerCount();

// How long an idle worker waits for more work before it ends.
void SetWorkerIdleTime(std::chrono::milliseconds idle);

} // namespace varnel
