/*
 * Wraps one inotify instance and an eventfd, both non-blocking. Watches are added and removed
 * under the mutex; wait() polls both descriptors and reads one batch of events. wake() writes the
 * eventfd to end that poll, and close() shuts the instance once. The mutex guards each use of the
 * instance descriptor, so a close from another thread never races the read.
 */
#include "core/watch/Inotify.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace oriole::watch {

std::unique_ptr<Inotify> Inotify::open() {
    const int instance = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (instance < 0) return nullptr;
    const int wakeUp = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeUp < 0) {
        // errno is saved because close() may overwrite it, and callers read errno after a null
        // result.
        const int saved = errno;
        ::close(instance);
        errno = saved;
        return nullptr;
    }
    return std::unique_ptr<Inotify>(new Inotify(instance, wakeUp));
}

Inotify::~Inotify() {
    close();
    ::close(wakeUp_);
}

int Inotify::addWatch(const std::string& path, std::uint32_t mask) {
    std::lock_guard lock(mutex_);
    // c_str() would cut a path with an embedded NUL short, naming another item.
    if (instance_ < 0 || path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    // IN_MASK_ADD adds these bits to an existing watch of the same item instead of replacing them.
    return ::inotify_add_watch(instance_, path.c_str(), mask | IN_MASK_ADD);
}

void Inotify::removeWatch(int watch) {
    std::lock_guard lock(mutex_);
    if (instance_ >= 0 && watch >= 0) ::inotify_rm_watch(instance_, watch);
}

std::vector<InotifyEvent> Inotify::wait() {
    std::vector<InotifyEvent> events;
    pollfd fds[2] = {{instance_, POLLIN, 0}, {wakeUp_, POLLIN, 0}};
    if (fds[0].fd < 0) return events;
    while (::poll(fds, 2, -1) < 0)
        if (errno != EINTR) return events;
    // A pending wake-up wins even when events are ready; reading the eventfd resets its counter,
    // so the next wait blocks again.
    if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto ignored = ::read(wakeUp_, &count, sizeof count);
        return events;
    }
    // Room for many events at once; each is a header and the (unused here) name of a child.
    alignas(inotify_event) char buffer[64 * 1024];
    ssize_t length = -1;
    {
        // Closed since the poll: the number may name another file now.
        std::lock_guard lock(mutex_);
        if (instance_ < 0) return events;
        do {
            length = ::read(instance_, buffer, sizeof buffer);
        } while (length < 0 && errno == EINTR);
    }
    // Each record is a header plus len name bytes: a 16-byte header with len 16 advances by 32.
    // The loop stops when a whole header no longer fits.
    for (ssize_t at = 0;
         length > 0 && at + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
        inotify_event header;
        std::memcpy(&header, buffer + at, sizeof header);
        events.push_back({header.wd, header.mask, header.len > 0});
        at += static_cast<ssize_t>(sizeof header + header.len);
    }
    return events;
}

void Inotify::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto ignored = ::write(wakeUp_, &one, sizeof one);
}

bool Inotify::close() {
    std::lock_guard lock(mutex_);
    if (instance_ < 0) return true;
    const bool closed = ::close(instance_) == 0;
    instance_ = -1;
    return closed;
}

}  // namespace oriole::watch
