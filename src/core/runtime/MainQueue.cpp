#include "core/runtime/MainQueue.h"

#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"

#include <glib.h>

#include <atomic>
#include <exception>
#include <thread>
#include <utility>

namespace oriole {
namespace {

using Work = std::function<void()>;

// Static initialisation runs on the process's initial thread, where main() and the GTK main
// loop run; markMainThread() may name another.
std::atomic<std::thread::id> gMainThread{std::this_thread::get_id()};

void runGuarded(const Work& work, const char* queue) {
    try {
        if (work) work();
    } catch (const std::exception& e) {
        log::error("{}: a queued task threw: {}", queue, e.what());
    } catch (...) {
        log::error("{}: a queued task threw an unknown exception", queue);
    }
}

gboolean dispatchMain(gpointer data) {
    runGuarded(*static_cast<Work*>(data), "main queue");
    return G_SOURCE_REMOVE;
}

void destroyWork(gpointer data) {
    delete static_cast<Work*>(data);
}

void poolWorker(gpointer data, gpointer queueName) {
    Work* work = static_cast<Work*>(data);
    runGuarded(*work, static_cast<const char*>(queueName));
    delete work;
}

// Pools are created once and never freed: workers may still be running while the process exits.
GThreadPool* makePool(const char* name, int maxThreads) {
    GErrorPtr error;
    GThreadPool* pool =
        g_thread_pool_new(poolWorker, const_cast<char*>(name), maxThreads, FALSE, GErrorOut(error));
    if (!pool) log::error("{}: cannot create the worker pool: {}", name, error->message);
    return pool;
}

void push(GThreadPool* pool, const char* name, Work work) {
    if (!pool) {
        // No pool (thread creation failed at start): a thread of its own, so the caller never
        // runs the work inline.
        std::thread([w = std::move(work), name] { runGuarded(w, name); }).detach();
        return;
    }
    GErrorPtr error;
    // On failure to start a worker the task is still queued for the pool's running workers.
    if (!g_thread_pool_push(pool, new Work(std::move(work)), GErrorOut(error)))
        log::error("{}: cannot start a worker: {}", name, error ? error->message : "unknown");
}

constexpr const char* kDefaultQueue = "default-priority queue";
constexpr const char* kHighQueue = "high-priority queue";

}  // namespace

void MainQueue::markMainThread() {
    gMainThread.store(std::this_thread::get_id());
}

bool isMainThread() {
    return std::this_thread::get_id() == gMainThread.load();
}

void runOnMain(std::function<void()> work) {
    // One fixed priority: idle sources of equal priority are dispatched in the order attached.
    g_idle_add_full(G_PRIORITY_DEFAULT, dispatchMain, new Work(std::move(work)), destroyWork);
}

void runInBackground(std::function<void()> work) {
    static GThreadPool* pool = makePool(kDefaultQueue, 8);
    push(pool, kDefaultQueue, std::move(work));
}

void runHighPriority(std::function<void()> work) {
    // One worker: tasks are taken in order, so events handed through it keep their order.
    static GThreadPool* pool = makePool(kHighQueue, 1);
    push(pool, kHighQueue, std::move(work));
}

}  // namespace oriole
