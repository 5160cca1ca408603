// Change watchers: a `VDKQueue` watches paths (one `VDKQueuePathEntry` each) with one inotify
// instance and one thread of its own that blocks in the kernel until something happens, and
// hands each change to its delegate on the main thread as notification names, in the order of
// kChangeKinds. What the kernel reports is mapped onto seven change bits:
//
//   rename       the item was moved or renamed (IN_MOVE_SELF)
//   write        its content was written (IN_MODIFY); for a directory, an entry was made,
//                removed or moved in or out of it
//   delete       the item was deleted (IN_DELETE_SELF)
//   attributes   its attributes changed (IN_ATTRIB) and its link count did not
//   extend       a write left it larger than before
//   link count   its number of links changed (a hard link made or removed; for a directory a
//                subdirectory), or it was unlinked from its path
//   revoke       its file system was unmounted (IN_UNMOUNT)
//
// The events of one read of the instance for one watch make one set of notices, so one write
// gives one "write" (an open and close without a write is none).
#pragma once

#include "core/runtime/NotificationCenter.h"
#include "core/watch/Inotify.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace oriole::watch {

/// The change bits a path can be watched for, with their notification names, in the order a
/// set of changes is delivered.
struct ChangeKind {
    std::uint32_t bit;
    const char* notification;
};
inline constexpr std::uint32_t kNotifyAboutRename = 0x20;
inline constexpr std::uint32_t kNotifyAboutWrite = 0x02;
inline constexpr std::uint32_t kNotifyAboutDelete = 0x01;
inline constexpr std::uint32_t kNotifyAboutAttributeChange = 0x08;
inline constexpr std::uint32_t kNotifyAboutSizeIncrease = 0x04;
inline constexpr std::uint32_t kNotifyAboutLinkCountChange = 0x10;
inline constexpr std::uint32_t kNotifyAboutAccessRevocation = 0x40;
/// All seven.
inline constexpr std::uint32_t kNotifyDefault = 0x7F;

inline constexpr ChangeKind kChangeKinds[] = {
    {kNotifyAboutRename, "VDKQueueFileRenamedNotification"},
    {kNotifyAboutWrite, "VDKQueueFileWrittenNotification"},
    {kNotifyAboutDelete, "VDKQueueFileDeletedNotification"},
    {kNotifyAboutAttributeChange, "VDKQueueFileAttributesChangedNotification"},
    {kNotifyAboutSizeIncrease, "VDKQueueFileSizeIncreasedNotification"},
    {kNotifyAboutLinkCountChange, "VDKQueueLinkCountChangedNotification"},
    {kNotifyAboutAccessRevocation, "VDKQueueAccessWasRevokedNotification"},
};

/// The name each watcher thread runs under (what `ps -L` and /proc/<pid>/task/*/comm show).
inline constexpr const char* kWatcherThreadName = "oriole-watcher";

/// The notification names of the bits set in `bits`, in delivery order.
std::vector<std::string> notificationNames(std::uint32_t bits);

/// One watched path: its inotify watch, the bits it is watched for, and what was last seen of
/// the item (to tell a size increase and a link-count change).
class VDKQueuePathEntry {
  public:
    /// Watches `path` in `source`; none when the kernel refuses (no such item, no permission,
    /// the user's watch limit reached).
    static std::unique_ptr<VDKQueuePathEntry> initWithPath(Inotify& source, const std::string& path,
                                                           std::uint32_t subscriptionFlags);

    /// The change bits one set of inotify events means for this item, limited to the ones it
    /// is watched for, given what its path leads to now (`now`; none when nothing); remembers
    /// what it saw for the next set.
    std::uint32_t changesFor(std::uint32_t inotifyMask, const struct stat* now);

    const std::string path;
    /// The inotify watch; -1 once the kernel dropped it (the item was deleted or unmounted).
    int watchedFD = -1;
    const std::uint32_t subscriptionFlags;

  private:
    VDKQueuePathEntry(std::string path, std::uint32_t flags)
        : path(std::move(path)), subscriptionFlags(flags) {}
    bool readState(const struct stat* now);

    bool isDirectory_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    off_t size_ = 0;
    nlink_t links_ = 0;
    bool moved_ = false;
};

class VDKQueue;

/// Receives a watcher's changes on the main thread.
class VDKQueueDelegate {
  public:
    virtual ~VDKQueueDelegate() = default;
    virtual void VDKQueue(class VDKQueue& watcher, const std::string& receivedNotification,
                          const std::string& forPath) = 0;
};

class VDKQueue : public std::enable_shared_from_this<VDKQueue> {
  public:
    /// A watcher with no paths whose changes are posted to `center` when it has no delegate
    /// (or always, when asked); none when the kernel gives no inotify instance.
    static std::shared_ptr<VDKQueue> init(NotificationCenter& center);
    /// Stops watching, closes the instance and wakes the watcher thread, which ends by itself;
    /// it is not waited for.
    ~VDKQueue();
    VDKQueue(const VDKQueue&) = delete;
    VDKQueue& operator=(const VDKQueue&) = delete;

    void addPath(const std::string& path) { addPath(path, kNotifyDefault); }
    /// Watches `path` for the bits of `mask`; a path watched already keeps its entry and mask.
    /// The first path starts the watcher thread. An empty path is ignored.
    void addPath(const std::string& path, std::uint32_t mask);
    void removePath(const std::string& path);
    void removeAllPaths();
    std::uint64_t numberOfWatchedPaths();
    bool isWatchingPath(const std::string& path);

    // Read and written on the main thread only. The delegate is not owned.
    VDKQueueDelegate* delegate = nullptr;
    bool alwaysPostNotifications = false;
    std::string jsCallback;

  private:
    // What the watcher and its thread share: the thread keeps it until it ends, so a watcher
    // that goes never waits for its thread (which may be held up in the file system).
    struct Shared {
        std::unique_ptr<Inotify> _coreQueueFD;
        std::mutex lock;
        std::map<std::string, std::unique_ptr<VDKQueuePathEntry>> _watchedPathEntries;
        std::atomic<bool> _keepWatcherThreadRunning{false};

        void removeEntry(std::map<std::string, std::unique_ptr<VDKQueuePathEntry>>::iterator at);
    };

    VDKQueue(std::unique_ptr<Inotify> source, NotificationCenter& center);
    static void watcherThread(std::shared_ptr<Shared> shared, std::weak_ptr<VDKQueue> owner);
    static void handleEvents(Shared& shared, const std::vector<InotifyEvent>& events,
                             const std::weak_ptr<VDKQueue>& owner);
    static void deliver(const std::weak_ptr<VDKQueue>& owner, std::vector<std::string> names,
                        const std::string& path);

    std::shared_ptr<Shared> shared_;
    NotificationCenter& center_;
};

}  // namespace oriole::watch
