/*
 * Keeps observers in a copy-on-write list of shared Entry pointers. Adding and removing build a
 * new list under the mutex, while post takes the current list under the lock and walks it without
 * the lock, so observers can change the list while they are being called. Each entry's active flag
 * lets a removal also stop a post that is already walking an older list.
 */
#include "core/runtime/NotificationCenter.h"

#include "core/runtime/Log.h"

#include <atomic>
#include <exception>

namespace oriole {

struct NotificationCenter::Entry {
    Token token;
    std::string name;
    Observer fn;
    // Cleared by removeObserver; post checks it before each call.
    std::atomic<bool> active{true};
};

NotificationCenter::NotificationCenter() : entries_(std::make_shared<const EntryList>()) {}

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed, so threads still posting during exit find it alive.
    static auto* center = new NotificationCenter;
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Observer fn) {
    auto entry = std::make_shared<Entry>();
    entry->name = std::move(name);
    entry->fn = std::move(fn);
    std::lock_guard lock(mutex_);
    entry->token = nextToken_++;
    // A new list is made rather than appending in place, because a post may be walking the old
    // one.
    auto next = std::make_shared<EntryList>(*entries_);
    next->push_back(entry);
    entries_ = std::move(next);
    return entry->token;
}

void NotificationCenter::removeObserver(Token t) {
    std::lock_guard lock(mutex_);
    const EntryList& current = *entries_;
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (current[i]->token != t) continue;
        current[i]->active.store(false);
        auto next = std::make_shared<EntryList>();
        // Reached only on a match, so the list holds at least one entry and size-1 cannot wrap.
        next->reserve(current.size() - 1);
        next->insert(next->end(), current.begin(), current.begin() + i);
        next->insert(next->end(), current.begin() + i + 1, current.end());
        entries_ = std::move(next);
        return;
    }
}

void NotificationCenter::post(const std::string& name, nlohmann::json object) {
    std::shared_ptr<const EntryList> entries;
    {
        std::lock_guard lock(mutex_);
        entries = entries_;
    }
    const Notification notification{name, std::move(object)};
    for (const auto& entry : *entries) {
        // An entry with an empty name matches every notification.
        if (!entry->name.empty() && entry->name != name) continue;
        if (!entry->active.load() || !entry->fn) continue;
        try {
            entry->fn(notification);
        } catch (const std::exception& e) {
            log::error("An observer of notification {} threw: {}", name, e.what());
        } catch (...) {
            log::error("An observer of notification {} threw an unknown exception", name);
        }
    }
}

}  // namespace oriole
