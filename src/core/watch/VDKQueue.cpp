#include "core/watch/VDKQueue.h"

#include "core/runtime/Log.h"
#include "core/runtime/MainQueue.h"

#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace oriole::watch {
namespace {

// What happens to the entries of a directory: a write of the directory, as it changes its
// listing (and its size and link count, for subdirectories).
constexpr std::uint32_t kListingEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// The inotify events that can show each change bit.
std::uint32_t inotifyMask(std::uint32_t bits, bool isDirectory) {
    const std::uint32_t listing = isDirectory ? kListingEvents : 0;
    std::uint32_t mask = 0;
    if (bits & kNotifyAboutRename) mask |= IN_MOVE_SELF;
    if (bits & (kNotifyAboutWrite | kNotifyAboutSizeIncrease)) mask |= IN_MODIFY | listing;
    if (bits & kNotifyAboutDelete) mask |= IN_DELETE_SELF;
    if (bits & kNotifyAboutAttributeChange) mask |= IN_ATTRIB;
    if (bits & kNotifyAboutLinkCountChange) mask |= IN_ATTRIB | IN_DELETE_SELF | listing;
    // Unmounting (revoke) is always reported; asking for it alone keeps a mask of nothing valid.
    return mask | IN_UNMOUNT;
}

// The events of one read, one mask per watch, watches in the order they first appear.
std::vector<std::pair<int, std::uint32_t>> mergedByWatch(const std::vector<InotifyEvent>& events) {
    std::vector<std::pair<int, std::uint32_t>> merged;
    for (const auto& event : events) {
        if (event.watch < 0) {
            log::warn("VDKQueue: the kernel's event queue overflowed; changes were lost");
            continue;
        }
        // A directory is written when its listing changes, not when an entry's content or
        // attributes do.
        const std::uint32_t mask = event.aboutEntry ? event.mask & kListingEvents : event.mask;
        if (!mask) continue;
        auto at = merged.begin();
        while (at != merged.end() && at->first != event.watch) ++at;
        if (at == merged.end())
            merged.emplace_back(event.watch, mask);
        else
            at->second |= mask;
    }
    return merged;
}

}  // namespace

std::vector<std::string> notificationNames(std::uint32_t bits) {
    std::vector<std::string> names;
    names.reserve(5);
    for (const auto& kind : kChangeKinds)
        if (bits & kind.bit) names.emplace_back(kind.notification);
    return names;
}

// ---- entries -------------------------------------------------------------------------------

std::unique_ptr<VDKQueuePathEntry> VDKQueuePathEntry::initWithPath(
    Inotify& source, const std::string& path, std::uint32_t subscriptionFlags) {
    std::unique_ptr<VDKQueuePathEntry> entry(new VDKQueuePathEntry(path, subscriptionFlags));
    struct stat st {};
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return nullptr;
    entry->isDirectory_ = S_ISDIR(st.st_mode);
    entry->device_ = st.st_dev;
    entry->inode_ = st.st_ino;
    entry->size_ = st.st_size;
    entry->links_ = st.st_nlink;
    entry->watchedFD = source.addWatch(path, inotifyMask(subscriptionFlags, entry->isDirectory_));
    if (entry->watchedFD < 0) return nullptr;
    return entry;
}

// The kernel names no item in its events: what the path leads to now counts only while it is
// still the watched item.
bool VDKQueuePathEntry::readState(const struct stat* now) {
    if (!now || now->st_dev != device_ || now->st_ino != inode_) return false;
    size_ = now->st_size;
    links_ = now->st_nlink;
    return true;
}

std::uint32_t VDKQueuePathEntry::changesFor(std::uint32_t inotifyMask, const struct stat* now) {
    const bool written = inotifyMask & (IN_MODIFY | (isDirectory_ ? kListingEvents : 0));
    std::uint32_t bits = 0;
    if (inotifyMask & IN_MOVE_SELF) {
        bits |= kNotifyAboutRename;
        moved_ = true;
    }
    if (written) bits |= kNotifyAboutWrite;
    if (inotifyMask & IN_DELETE_SELF) bits |= kNotifyAboutDelete;
    if (inotifyMask & IN_UNMOUNT) bits |= kNotifyAboutAccessRevocation;

    const off_t sizeBefore = size_;
    const nlink_t linksBefore = links_;
    bool linksChanged = false;
    if (readState(now)) {
        if (written && size_ > sizeBefore) bits |= kNotifyAboutSizeIncrease;
        linksChanged = links_ != linksBefore;
    } else if (!moved_ || (inotifyMask & IN_DELETE_SELF)) {
        // Its path leads elsewhere or nowhere, and it was not moved away or is gone: it was
        // unlinked (the attribute change that comes with a deletion is its last link going).
        linksChanged = inotifyMask & (IN_ATTRIB | IN_DELETE_SELF);
    }
    if (linksChanged) bits |= kNotifyAboutLinkCountChange;
    if ((inotifyMask & IN_ATTRIB) && !linksChanged) bits |= kNotifyAboutAttributeChange;

    if (inotifyMask & IN_IGNORED) watchedFD = -1;
    return bits & subscriptionFlags;
}

// ---- the watcher ---------------------------------------------------------------------------

namespace {

// Watcher threads still running. A watcher's inotify instance is closed when the watcher goes,
// but the kernel frees it (and gives it back to the user's limit) only once its thread has
// left the wait; on a loaded machine, watchers made and dropped in a row can get ahead of that.
struct RunningThreads {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

RunningThreads& runningThreads() {
    static auto* threads = new RunningThreads;  // never destroyed: detached threads use it
    return *threads;
}

// Opens an instance; when the user's instances are used up while watcher threads are still
// ending, waits a little for them and tries again.
std::unique_ptr<Inotify> openInstance() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (;;) {
        auto source = Inotify::open();
        if (source || errno != EMFILE) return source;
        RunningThreads& threads = runningThreads();
        std::unique_lock lock(threads.mutex);
        const int running = threads.count;
        if (running == 0 ||
            !threads.ended.wait_until(lock, deadline, [&] { return threads.count < running; })) {
            errno = EMFILE;
            return nullptr;
        }
    }
}

}  // namespace

std::shared_ptr<VDKQueue> VDKQueue::init(NotificationCenter& center) {
    auto source = openInstance();
    if (!source) {
        const int error = errno;
        if (error == EMFILE)
            log::error(
                "VDKQueue: no inotify instance: the limit of open descriptors or of the "
                "user's inotify instances (fs.inotify.max_user_instances) is reached");
        else
            log::error("VDKQueue: no inotify instance (errno {})", error);
        return nullptr;
    }
    return std::shared_ptr<VDKQueue>(new VDKQueue(std::move(source), center));
}

VDKQueue::VDKQueue(std::unique_ptr<Inotify> source, NotificationCenter& center)
    : shared_(std::make_shared<Shared>()), center_(center) {
    shared_->_coreQueueFD = std::move(source);
}

VDKQueue::~VDKQueue() {
    removeAllPaths();
    shared_->_keepWatcherThreadRunning = false;
    shared_->_coreQueueFD->wake();
    // Closed here rather than by the thread as it ends, so that making and dropping watchers
    // in a row never holds more instances than watchers (the user has only so many).
    if (!shared_->_coreQueueFD->close())
        log::error("VDKQueue watcherThread: Couldn't close main kqueue ({})", errno);
}

void VDKQueue::addPath(const std::string& path, std::uint32_t mask) {
    if (path.empty()) return;
    Shared& shared = *shared_;
    std::lock_guard guard(shared.lock);
    if (shared._watchedPathEntries.count(path)) return;
    auto entry = VDKQueuePathEntry::initWithPath(*shared._coreQueueFD, path, mask);
    if (!entry) {
        log::error(
            "VDKQueue tried to add the path {} to watchedPathEntries, but the VDKQueuePathEntry "
            "was nil. \nIt's possible that the host process has hit its max open file "
            "descriptors limit.",
            path);
        return;
    }
    const auto at = shared._watchedPathEntries.emplace(path, std::move(entry)).first;
    if (shared._keepWatcherThreadRunning) return;
    shared._keepWatcherThreadRunning = true;
    try {
        {
            std::lock_guard lock(runningThreads().mutex);
            ++runningThreads().count;
        }
        std::thread(&VDKQueue::watcherThread, shared_, weak_from_this()).detach();
    } catch (...) {
        {
            std::lock_guard lock(runningThreads().mutex);
            --runningThreads().count;
        }
        // No thread to read its events: the entry is not kept.
        shared._keepWatcherThreadRunning = false;
        shared.removeEntry(at);
        throw;
    }
}

void VDKQueue::Shared::removeEntry(
    std::map<std::string, std::unique_ptr<VDKQueuePathEntry>>::iterator at) {
    const int watch = at->second->watchedFD;
    _watchedPathEntries.erase(at);
    // Paths that lead to one item share its watch; it goes with the last of them.
    if (watch < 0) return;
    for (const auto& [path, entry] : _watchedPathEntries)
        if (entry->watchedFD == watch) return;
    _coreQueueFD->removeWatch(watch);
}

void VDKQueue::removePath(const std::string& path) {
    if (path.empty()) return;
    std::lock_guard guard(shared_->lock);
    const auto at = shared_->_watchedPathEntries.find(path);
    if (at != shared_->_watchedPathEntries.end()) shared_->removeEntry(at);
}

void VDKQueue::removeAllPaths() {
    std::lock_guard guard(shared_->lock);
    while (!shared_->_watchedPathEntries.empty())
        shared_->removeEntry(shared_->_watchedPathEntries.begin());
}

std::uint64_t VDKQueue::numberOfWatchedPaths() {
    std::lock_guard guard(shared_->lock);
    return shared_->_watchedPathEntries.size();
}

bool VDKQueue::isWatchingPath(const std::string& path) {
    std::lock_guard guard(shared_->lock);
    return shared_->_watchedPathEntries.count(path) != 0;
}

// The thread holds only the shared part and the watcher weakly: the watcher never goes on it.
void VDKQueue::watcherThread(std::shared_ptr<Shared> shared, std::weak_ptr<VDKQueue> owner) {
    ::pthread_setname_np(::pthread_self(), kWatcherThreadName);
    while (shared->_keepWatcherThreadRunning) {
        try {
            const auto events = shared->_coreQueueFD->wait();
            if (shared->_keepWatcherThreadRunning) handleEvents(*shared, events, owner);
        } catch (const std::exception& e) {
            log::error("Error in VDKQueue watcherThread: {}", e.what());
        }
    }
    shared.reset();
    RunningThreads& threads = runningThreads();
    {
        std::lock_guard lock(threads.mutex);
        --threads.count;
    }
    threads.ended.notify_all();
}

void VDKQueue::handleEvents(Shared& shared, const std::vector<InotifyEvent>& events,
                            const std::weak_ptr<VDKQueue>& owner) {
    for (const auto& [watch, mask] : mergedByWatch(events)) {
        std::vector<std::string> paths;
        {
            std::lock_guard guard(shared.lock);
            for (const auto& [path, entry] : shared._watchedPathEntries)
                if (entry->watchedFD == watch) paths.push_back(path);
        }
        // Read without the lock: a stalled file system holds up this thread only.
        std::vector<std::optional<struct stat>> states;
        for (const auto& path : paths) {
            struct stat st {};
            states.push_back(::stat(path.c_str(), &st) == 0 ? std::optional(st) : std::nullopt);
        }
        std::vector<std::pair<std::string, std::uint32_t>> changes;
        {
            std::lock_guard guard(shared.lock);
            for (std::size_t i = 0; i < paths.size(); ++i) {
                const auto at = shared._watchedPathEntries.find(paths[i]);
                if (at == shared._watchedPathEntries.end() || at->second->watchedFD != watch)
                    continue;  // removed meanwhile
                const auto* now = states[i] ? &*states[i] : nullptr;
                if (const auto bits = at->second->changesFor(mask, now))
                    changes.emplace_back(paths[i], bits);
            }
        }
        for (const auto& [path, bits] : changes) deliver(owner, notificationNames(bits), path);
    }
}

// The main thread finds the watcher again, if it still exists.
void VDKQueue::deliver(const std::weak_ptr<VDKQueue>& owner, std::vector<std::string> names,
                       const std::string& path) {
    runOnMain([owner, names = std::move(names), path] {
        const auto watcher = owner.lock();
        if (!watcher) return;
        for (const auto& name : names) {
            if (watcher->delegate) watcher->delegate->VDKQueue(*watcher, name, path);
            if (!watcher->delegate || watcher->alwaysPostNotifications)
                watcher->center_.post(name, {{"path", path}});
        }
    });
}

}  // namespace oriole::watch
