/*
 * Lets the page watch files and directories. Each create call makes a new watch::VDKQueue on the
 * app's notification service, adds one path with the requested flag mask, and keeps the queue in
 * VDKWatcherList along with the page's callback name. A queue reports changes through the VDKQueue
 * delegate method, which sends the path and a shortened change name to that callback. Removal
 * takes a path out of every watcher and drops any watcher left with no paths. The list is the only
 * shared state, and the destructor clears it.
 */
#include "bridge/window/WindowWatchers.h"

#include "bridge/window/Window.h"
#include "core/Utils.h"
#include "core/files/PathText.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"

#include <glib.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace oriole::bridge {
namespace {

using files::pageText;

constexpr const char* kCreateLogName = "-[Window common_createPathChangeWatcher:isDir:]";
constexpr const char* kRemoveLogName = "-[Window removeFromChangeWatcher:]";

// `flags` as an unsigned 32-bit number: whole numbers wrap as the platform's conversion does;
// anything that is no finite number counts as 0. Absent, all seven changes.
std::uint32_t flagsOf(const Options& options) {
    // An absent `flags` selects the default set; the option's documented default is 127, all seven
    // changes.
    if (!options.find("flags")) return watch::kNotifyDefault;
    const double value = std::trunc(options.number("flags"));
    // NaN and infinities fail this test, as do magnitudes of 9.2e18 or more, so the int64 cast
    // below stays in range.
    if (!(std::fabs(value) < 9.2e18)) return 0;
    // Example: -1 becomes 0xFFFFFFFF, and 4294967298 wraps to 2.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
}

// "VDKQueueFileWrittenNotification" -> "FileWritten".
std::string shortName(std::string name) {
    // Every occurrence of each piece is removed; the search resumes at the same index because
    // erasing shifts the text left.
    for (const std::string piece : {"VDKQueue", "Notification"})
        for (auto at = name.find(piece); at != std::string::npos; at = name.find(piece, at))
            name.erase(at, piece.size());
    return name;
}

}  // namespace

WindowWatchers& WindowWatchers::of(Window& window) {
    return window.watchers();
}

void WindowWatchers::addOperations(BridgeClass& c) {
    // Adds the options and answer fields that both create operations share; answersRepeatedly
    // marks that the callback is called once per change.
    const auto watcherRow = [](BridgeClass& row, const char* watched) -> BridgeClass& {
        return row
            .option("callback", "callback", "a global function's name, called with each change")
            .option("path", "string", watched)
            .option("flags", "number",
                    "the changes to report, a sum of 0x01 deleted, 0x02 written, 0x04 grown, 0x08 "
                    "attributes changed, 0x10 link count changed, 0x20 renamed, 0x40 access "
                    "revoked",
                    127)
            .answer("path", "string", "the watched path")
            .answer("flag",
                    "'FileRenamed' | 'FileWritten' | 'FileDeleted' | 'FileAttributesChanged' | "
                    "'FileSizeIncreased' | 'LinkCountChanged' | 'AccessWasRevoked'",
                    "what changed")
            .answersRepeatedly();
    };
    // A throw makes the operation answer false.
    watcherRow(c.op("createDirChangeWatcher:", &WindowWatchers::createDirChangeWatcher)
                   .onFailure(false, kCreateLogName)
                   .doc("Watches a directory for changes; answers whether the watcher was made, "
                        "and the callback hears each change."),
               "an existing directory, used as given");
    watcherRow(c.op("createFileChangeWatcher:", &WindowWatchers::createFileChangeWatcher)
                   .onFailure(false, kCreateLogName)
                   .doc("Watches a file for changes; answers whether the watcher was made, and "
                        "the callback hears each change."),
               "an existing file, used as given");
    c.op("removeFromChangeWatcher:", &WindowWatchers::removeFromChangeWatcher)
        .onFailure(false, kRemoveLogName)
        .doc(
            "Stops watching a path in every watcher; answers false when the path is neither on "
            "disk nor watched, or when there are no watchers at all.")
        .option("path", "string", "the watched path, used as given");
}

WindowWatchers::~WindowWatchers() {
    // Each watcher wakes its thread as it goes, and the thread ends by itself.
    VDKWatcherList.clear();
}

bool WindowWatchers::createDirChangeWatcher(const Options& options) {
    return common_createPathChangeWatcher(options, true);
}

bool WindowWatchers::createFileChangeWatcher(const Options& options) {
    return common_createPathChangeWatcher(options, false);
}

bool WindowWatchers::common_createPathChangeWatcher(const Options& options, bool isDir) {
    const std::string callback = options.textOr("callback", "");
    // A missing or non-text path answers false.
    const auto path = options.path("path");
    if (!path) return false;
    Utils& utils = *owner_.app().utils;
    // A path of the wrong kind, such as a file given to createDirChangeWatcher, answers false
    // before any watcher is made.
    if (isDir ? !utils.checkPathIsDir(*path) : !utils.checkPathIsFile(*path)) return false;

    auto watcher = watch::VDKQueue::init(*owner_.app().notifications);
    if (!watcher) return false;
    // The watcher keeps a raw pointer back to this member, and the callback name it will answer.
    watcher->delegate = this;
    watcher->jsCallback = callback;
    // The entry may fail (the log says why); the watcher is kept all the same. Only a watcher
    // that could not start its thread (this throws) is not.
    watcher->addPath(*path, flagsOf(options));
    // One watcher per call: creating two watchers on the same path gives two watchers, each
    // reporting every change.
    VDKWatcherList.push_back(watcher);
    return true;
}

bool WindowWatchers::removeFromChangeWatcher(const Options& options) {
    const auto path = options.path("path");
    if (!path) return false;
    Utils& utils = *owner_.app().utils;
    // A path that is neither a directory nor a file on disk is accepted only when some watcher
    // still watches it.
    const bool named = utils.checkPathIsDir(*path) || utils.checkPathIsFile(*path);
    if (!named) {
        // Gone from disk: only its watchers still know it, and they let it go.
        bool watched = false;
        for (const auto& watcher : VDKWatcherList)
            watched = watched || watcher->isWatchingPath(*path);
        if (!watched) return false;
    }
    // Recorded before pruning: the answer is true whenever the list was not empty, even if no
    // watcher held this path.
    const bool hadWatchers = !VDKWatcherList.empty();
    std::vector<std::shared_ptr<watch::VDKQueue>> kept;
    for (auto& watcher : VDKWatcherList) {
        watcher->removePath(*path);
        // Watchers left with no paths are dropped, and each is released when its last shared_ptr
        // goes.
        if (watcher->numberOfWatchedPaths() > 0) kept.push_back(std::move(watcher));
    }
    VDKWatcherList = std::move(kept);
    return hadWatchers;
}

void WindowWatchers::VDKQueue(watch::VDKQueue& watcher, const std::string& receivedNotification,
                              const std::string& forPath) {
    // Example: "VDKQueueFileWrittenNotification" for /tmp/a reaches the watcher's stored callback
    // as {"path": "/tmp/a", "flag": "FileWritten"}.
    const Reply reply(owner_.webView(), watcher.jsCallback);
    reply.send({{"path", pageText(forPath)}, {"flag", shortName(receivedNotification)}});
}

}  // namespace oriole::bridge
