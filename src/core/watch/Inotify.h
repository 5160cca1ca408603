// A small interface to one inotify instance of the kernel: its watches, a blocking read of its
// events, and a wake-up that ends that read from another thread. It holds two descriptors (the
// instance and an eventfd) whatever it watches. The instance may be closed while another
// thread waits on it: the wait then ends without reading (the wake-up comes first), and never
// reads a descriptor that was closed and reused meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace oriole::watch {

struct InotifyEvent {
    int watch = -1;           // the watch it is for; -1 when the kernel's queue overflowed
    std::uint32_t mask = 0;   // IN_* bits
    bool aboutEntry = false;  // about an entry of a watched directory, not the item itself
};

class Inotify {
  public:
    /// A new instance; none when the kernel gives no descriptor (errno tells why).
    static std::unique_ptr<Inotify> open();
    ~Inotify();
    Inotify(const Inotify&) = delete;
    Inotify& operator=(const Inotify&) = delete;

    /// Watches the item at `path` (a final link followed) for the IN_* bits of `mask`, added to
    /// what the instance already watches of that item. The watch, or -1 (errno tells why).
    int addWatch(const std::string& path, std::uint32_t mask);
    /// Stops a watch; the kernel then queues IN_IGNORED for it. Unknown watches are ignored.
    void removeWatch(int watch);

    /// Blocks until events arrive or wake() is called, and answers the events of one read in
    /// the kernel's order; none after a wake-up. Only one thread may wait at a time.
    std::vector<InotifyEvent> wait();
    /// Ends the wait under way, or the next one. Thread-safe, also while another thread waits.
    void wake();

    /// Closes the instance (its watches go with it); false when the kernel reported an error,
    /// with errno set. Later calls do nothing. Thread-safe. The wake-up channel stays open
    /// until the object goes.
    bool close();

  private:
    Inotify(int instance, int wakeUp) : instance_(instance), wakeUp_(wakeUp) {}

    // Held while the instance is used or closed, never while waiting.
    std::mutex mutex_;
    std::atomic<int> instance_;
    const int wakeUp_;
};

}  // namespace oriole::watch
