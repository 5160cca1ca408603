// The main queue and the two background queues: work handed to the main thread (the thread
// that runs the default GMainContext) in order, and to small worker pools.
#pragma once

#include <functional>

namespace oriole {

struct MainQueue {
    /// Records the calling thread as the main thread. Call once at start, on the thread that
    /// will run the default main context. Until then the process's initial thread counts.
    static void markMainThread();
};

/// Whether the calling thread is the main thread.
bool isMainThread();

/// Queues `work` on the default main context; queued work runs in the order queued, also when
/// queued from the main thread itself (never at once). Thread-safe. An exception escaping
/// `work` is logged.
void runOnMain(std::function<void()> work);

/// Runs `work` asynchronously on the default-priority background pool (a few workers; no order
/// between tasks). Thread-safe. An exception escaping `work` is logged.
void runInBackground(std::function<void()> work);

/// Runs `work` asynchronously on the high-priority background queue, a separate worker that
/// takes tasks in the order queued. Thread-safe. An exception escaping `work` is logged.
void runHighPriority(std::function<void()> work);

}  // namespace oriole
