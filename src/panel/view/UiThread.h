#pragma once

#include <functional>

namespace varnel {

// Carries work from worker threads to the user-interface thread (the thread that runs the Qt
// event loop). Must be first used on the user-interface thread, after the Qt application
// object exists.
class UiThread {
public:
    // Binds the carrier to the calling thread; call once at start-up on the user-interface thread.
    static void Attach();
    static bool IsCurrent();

    // Runs the work on the user-interface thread and returns when it has run. On that thread
    // itself it runs at once.
    static void RunAndWait(const std::function<void()>& work);

    // While held (calls nest), work that arrives from workers is kept back in its order and
    // posted again on the last Release, so it runs once the thread is back in its own event
    // loop rather than inside a wait that repaints the windows. User-interface thread only.
    static void Hold();
    static void Release();
};

} // namespace varnel
