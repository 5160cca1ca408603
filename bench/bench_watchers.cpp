// Change watchers: the latency from a write to the page's callback (the callback text handed
// to the page) against a bare inotify reader thread in the same run, and the CPU that idle
// watchers use.
#include "core/runtime/MainQueue.h"
#include "core/runtime/NotificationCenter.h"
#include "core/script/Reply.h"
#include "core/watch/VDKQueue.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace oriole;

// Timed writes per watcher. The writer alternates the two watchers, so a run makes up to 4000
// writes, each followed by a wait of at most two seconds.
constexpr int kSamples = 2000;
// Watchers started for the idle test, each watching a file of its own.
constexpr int kIdleWatchers = 100;
// Length of each idle measurement. The process alone is measured for the same length first, so the
// idle test sleeps at least twice this long.
constexpr int kIdleSeconds = 10;

// Where a change arrives: the time it did, for the writer waiting for it.
class Arrival {
  public:
    // Called on whichever thread saw the change. The time is taken and stored under the lock, so
    // the waiting writer reads a complete value.
    void mark() {
        std::lock_guard lock(mutex_);
        at_ = Clock::now();
        ready_.notify_one();
    }
    // Blocks the writer for up to two seconds waiting for a mark. Returns the arrival time, or
    // nothing when none came in time; the caller counts nothing as a lost sample.
    std::optional<Clock::time_point> await() {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, std::chrono::seconds(2), [&] { return at_.has_value(); });
        auto at = at_;
        // Empties the slot, so the next sample waits for a fresh mark instead of finding this one
        // again.
        at_.reset();
        return at;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<Clock::time_point> at_;
};

// The page: the callback text arrives here on the main thread.
struct StampingPage : ScriptTarget {
    // The script text is ignored: only the moment it reaches the page is measured.
    void evaluateScript(const std::string&) override { arrival.mark(); }
    Arrival arrival;
};

// What the window does with a change: the callback with `{path, flag}`.
struct PageDelegate : watch::VDKQueueDelegate {
    explicit PageDelegate(std::shared_ptr<StampingPage> page) : page(std::move(page)) {}
    // Reached for each change the watcher reports. It sends the watcher's jsCallback with the path
    // and the fixed flag "FileWritten", and that text reaching the page's evaluateScript stops the
    // clock.
    void VDKQueue(watch::VDKQueue& watcher, const std::string& name,
                  const std::string& path) override {
        Reply(page, watcher.jsCallback).send({{"path", path}, {"flag", "FileWritten"}});
    }
    // Shared with measureLatency, so the writer thread can wait on page->arrival.
    std::shared_ptr<StampingPage> page;
};

// The baseline: one thread blocked in read() on its own inotify instance.
class BareReader {
  public:
    // The descriptor is close-on-exec and watches only IN_MODIFY, the event raised by the writer's
    // one-byte pwrite.
    explicit BareReader(const std::string& path) : fd_(inotify_init1(IN_CLOEXEC)) {
        inotify_add_watch(fd_, path.c_str(), IN_MODIFY);
        thread_ = std::thread([this] {
            // The buffer is aligned for inotify_event. One read may return several events but
            // still counts as a single mark.
            alignas(inotify_event) char buffer[4096];
            while (::read(fd_, buffer, sizeof buffer) > 0 && !stop_) arrival.mark();
        });
    }
    // Runs after join, which has already ended the thread; destroying a std::thread that is still
    // joinable would call std::terminate.
    ~BareReader() { ::close(fd_); }
    // Stops the reader: the change made here ends its read.
    void join(const std::string& path) {
        // Set before the wake-up write, so the read that this write ends sees the flag and the
        // loop exits without marking.
        stop_ = true;
        const int fd = ::open(path.c_str(), O_WRONLY);
        // The result is ignored: the write only has to wake the blocked read.
        [[maybe_unused]] auto n = ::pwrite(fd, "x", 1, 0);
        ::close(fd);
        thread_.join();
    }
    Arrival arrival;

  private:
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Takes the values by copy, so sorting leaves the caller's samples alone. The index is p × count,
// clamped to the last element: 2000 samples give index 1000 for p 0.5 and index 1980 for p 0.99.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// One timed round. The clock starts before the write, so the result covers the write call itself
// plus the delivery to the reader. Returns nothing when the write fails or nothing arrives within
// two seconds.
std::optional<double> sample(int fd, Arrival& arrival) {
    const auto start = Clock::now();
    // Always writes byte 0, so the file stays one byte long and every round raises a modification.
    if (::pwrite(fd, "x", 1, 0) != 1) return std::nullopt;
    const auto at = arrival.await();
    if (!at) return std::nullopt;
    return micros(*at - start);
}

// User plus system CPU time of the whole process, in milliseconds. It covers every thread, the
// watchers' threads included.
double cpuMillis() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void touchFile(const std::string& path) {
    // Creates the file, or truncates it, to a single byte, so every path exists before it is
    // watched.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    [[maybe_unused]] auto n = ::write(fd, "x", 1);
    ::close(fd);
}

void measureLatency(const fs::path& dir) {
    // Separate files keep each reader from seeing the other's writes.
    const std::string watched = (dir / "watched").string(), bare = (dir / "bare").string();
    touchFile(watched);
    touchFile(bare);
    NotificationCenter center;
    auto page = std::make_shared<StampingPage>();
    PageDelegate delegate(page);
    // The delegate and callback name are set before addPath, so the first change already has a
    // place to go.
    auto watcher = watch::VDKQueue::init(center);
    watcher->delegate = &delegate;
    watcher->jsCallback = "cb";
    watcher->addPath(watched, watch::kNotifyAboutWrite);
    // Its thread starts blocking in read() right away.
    BareReader reader(bare);

    // The main thread runs this loop because the page's callback text is delivered on the main
    // thread. The writer works on a thread of its own.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::vector<double> ours, theirs;
    int lost = 0;
    std::thread writer([&] {
        const int watchedFd = ::open(watched.c_str(), O_WRONLY),
                  bareFd = ::open(bare.c_str(), O_WRONLY);
        for (int i = 0; i < kSamples; ++i) {
            // Alternating the two readers round by round exposes both to similar system load.
            if (auto us = sample(watchedFd, page->arrival))
                ours.push_back(*us);
            else
                ++lost;
            if (auto us = sample(bareFd, reader.arrival))
                theirs.push_back(*us);
            else
                ++lost;
        }
        ::close(watchedFd);
        ::close(bareFd);
        // After the last round the writer asks the main thread to leave its loop; only then can
        // main go on to join the writer.
        runOnMain([loop] { g_main_loop_quit(loop); });
    });
    g_main_loop_run(loop);
    writer.join();
    g_main_loop_unref(loop);
    // Wakes the bare reader and stops it once no more samples are taken.
    reader.join(bare);
    watcher.reset();

    // The percentiles below need at least one sample from each side.
    if (ours.empty() || theirs.empty()) {
        std::printf("watchers: no changes arrived\n");
        return;
    }
    const double p50 = percentile(ours, 0.5), p99 = percentile(ours, 0.99);
    const double b50 = percentile(theirs, 0.5), b99 = percentile(theirs, 0.99);
    // The ratio is the page path's time over the bare reader's time, so a value above 1 means the
    // watcher path is slower.
    std::printf(
        "watchers: write -> page callback p50 %.0f us, p99 %.0f us; bare inotify reader "
        "p50 %.0f us, p99 %.0f us; ratio p50 %.2f, p99 %.2f (%d samples each, %d lost)\n",
        p50, p99, b50, b99, p50 / b50, p99 / b99, kSamples, lost);
}

void measureIdle(const fs::path& dir) {
    // A baseline: the process's own CPU over the same length of time with no watchers, for
    // comparison.
    const double idleBefore = cpuMillis();
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    const double baseline = cpuMillis() - idleBefore;

    NotificationCenter center;
    std::vector<std::shared_ptr<watch::VDKQueue>> watchers;
    for (int i = 0; i < kIdleWatchers; ++i) {
        const std::string path = (dir / ("idle-" + std::to_string(i))).string();
        touchFile(path);
        // Each watcher is owned by the vector; clearing the vector after the measurement releases
        // all of them.
        watchers.push_back(watch::VDKQueue::init(center));
        watchers.back()->addPath(path);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the threads have started
    const double before = cpuMillis();
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    const double used = cpuMillis() - before;
    watchers.clear();
    // Converts to percent of one core: used ms over (kIdleSeconds × 1000) ms, times 100, reduces
    // to used / (kIdleSeconds × 10). For example, 50 ms over 10 s is 0.5%.
    std::printf(
        "watchers: %d idle watchers used %.1f ms CPU in %d s (%.4f%% of one core); "
        "the process without them %.1f ms\n",
        kIdleWatchers, used, kIdleSeconds, used / (kIdleSeconds * 10.0), baseline);
}

}  // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "oriole-bench-watch-XXXXXX").string();
    // g_mkdtemp creates the folder and writes the chosen name over XXXXXX inside pattern's own
    // buffer; both tests then use that folder.
    const fs::path dir = g_mkdtemp(pattern.data());
    measureLatency(dir);
    measureIdle(dir);
    std::error_code ec;
    // Uses the error_code overload, so a failed clean-up does not throw on the way out.
    fs::remove_all(dir, ec);
    return 0;
}
