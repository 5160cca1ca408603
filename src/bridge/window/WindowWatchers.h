// The window member's change watchers: the page asks to be told when a file or directory
// changes, and each change reaches the watcher's callback as `{path, flag}` on the main
// thread. Each request makes one watcher (its own inotify instance and thread); the watchers
// end, their threads with them, when a removal leaves them watching nothing or the window goes.
#pragma once

#include "bridge/BridgeObject.h"
#include "core/watch/VDKQueue.h"

#include <memory>
#include <string>
#include <vector>

namespace oriole::bridge {

class Window;

class WindowWatchers : public watch::VDKQueueDelegate {
  public:
    using Owner = Window;
    static WindowWatchers& of(Window& window);
    static void addOperations(BridgeClass& cls);

    explicit WindowWatchers(Window& owner) : owner_(owner) {}
    ~WindowWatchers() override;
    WindowWatchers(const WindowWatchers&) = delete;
    WindowWatchers& operator=(const WindowWatchers&) = delete;

    /// A watcher of the directory at `path` for `flags` (default all seven changes), calling
    /// `callback`; false when `path` names no directory.
    bool createDirChangeWatcher(const Options& options);
    /// The same for a file (an item that is not a directory).
    bool createFileChangeWatcher(const Options& options);
    bool common_createPathChangeWatcher(const Options& options, bool isDir);
    /// Stops watching `path` in every watcher and drops the watchers left with no path; true
    /// when there was any watcher. A path that is gone is still taken out of the watchers that
    /// watch it.
    bool removeFromChangeWatcher(const Options& options);

    /// Calls the watcher's callback with the path and the change's short name.
    void VDKQueue(watch::VDKQueue& watcher, const std::string& receivedNotification,
                  const std::string& forPath) override;

    /// The watchers made for the page, in creation order.
    std::vector<std::shared_ptr<watch::VDKQueue>> VDKWatcherList;

  private:
    Window& owner_;
};

}  // namespace oriole::bridge
