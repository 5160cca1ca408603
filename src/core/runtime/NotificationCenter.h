// The process notification centre: named notifications carrying a JSON object, delivered
// synchronously to the observers registered for that name.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace oriole {

/// Posted when the application is about to terminate.
inline constexpr const char* KLX_NOTICE_APP_TERMINATE = "KLX_NOTICE_APP_TERMINATE";
/// Posted when the desktop asks the application to open files; the object lists them.
inline constexpr const char* kNotice_Custom_BRIGHTMOOR_ApplicationOpenFiles =
    "kNotice_Custom_BRIGHTMOOR_ApplicationOpenFiles";
/// Posted after the application hid all its windows, and after it showed them again.
inline constexpr const char* kApplicationDidHideNotification = "NSApplicationDidHideNotification";
inline constexpr const char* kApplicationDidUnhideNotification =
    "NSApplicationDidUnhideNotification";
/// Posted by plugins to pass a message and its information to the page.
inline constexpr const char* kPluginSendMessageAndInfoNotification =
    "kPluginSendMessageAndInfoNotification";
/// Posted after any menu sent an item's action; the object's "MenuItem" names the item.
inline constexpr const char* kMenuDidSendActionNotification = "NSMenuDidSendActionNotification";

struct Notification {
    std::string name;
    nlohmann::json object;
};

/// Thread-safe. post() may be called from any thread; observers run on the posting thread,
/// in the order they were added. The observers a post delivers to are fixed when it starts:
/// observers added meanwhile are not called by it. Removal takes effect for every post that
/// starts after removeObserver() returns, and for the observers a post on the same thread has
/// not reached yet (so an observer may remove itself or a later one). A post already running
/// on another thread may still call a removed observer once, so an observer must keep what it
/// captures alive until no post can be running. Observers may add or remove observers and
/// post again. An exception escaping an observer is logged and the others still run.
class NotificationCenter {
  public:
    using Observer = std::function<void(const Notification&)>;
    using Token = std::uint64_t;

    NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    /// Registers `fn` for notifications called `name`, or for every notification when `name`
    /// is empty. Returns a non-zero token for removeObserver().
    Token addObserver(std::string name, Observer fn);
    /// Unregisters an observer; unknown tokens (and 0) are ignored.
    void removeObserver(Token t);
    void post(const std::string& name, nlohmann::json object = nullptr);

  private:
    struct Entry;
    using EntryList = std::vector<std::shared_ptr<Entry>>;

    std::mutex mutex_;
    // Replaced, never modified in place, so a post can walk its copy without the lock.
    std::shared_ptr<const EntryList> entries_;
    Token nextToken_ = 1;
};

}  // namespace oriole
