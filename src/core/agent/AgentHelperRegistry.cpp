/*
 * Keeps a mutex-guarded list of keys, each naming one AgentHelperConnection on a shared bus
 * thread, and turns connection ends into notices. Registering makes a connection, gives it end
 * handlers that hold the State weakly, lists it under the lock and resumes it. When a connection
 * ends, its handler removes its keys and posts the interruption or invalidation notice for each.
 * Sending serializes JSON, checks size and encoding on the caller's thread, and hands the text to
 * the connection.
 */
#include "core/agent/AgentHelperRegistry.h"

#include "core/runtime/Log.h"
#include "core/runtime/NotificationCenter.h"

#include <glib.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace oriole::agent {

// What the connections' handlers reach from the bus thread; they hold it weakly, so a
// handler that runs after the registry went finds nothing to do.
struct AgentHelperRegistry::State {
    explicit State(NotificationCenter& n) : notifications(n) {}

    NotificationCenter& notifications;
    mutable std::mutex mutex;
    // Kept in registration order and searched linearly; a key appears at most once, which
    // registerXPCConnectionWithKey checks under the lock.
    std::vector<std::pair<std::string, Connection>> entries;

    Connection find(const std::string& key) const {
        std::lock_guard lock(mutex);
        for (const auto& [k, connection] : entries)
            if (k == key) return connection;
        return nullptr;
    }

    /// Takes every key of `connection` out, then posts `notice` once for each.
    void dropConnection(const AgentHelperConnection& connection, const char* notice) {
        std::vector<std::string> keys;
        {
            std::lock_guard lock(mutex);
            std::erase_if(entries, [&](const auto& entry) {
                if (entry.second.get() != &connection) return false;
                keys.push_back(entry.first);
                return true;
            });
        }
        // Keys are gathered under the lock and notices posted after it is released, so the mutex
        // is not held while the notification center runs; a key already unregistered is not found,
        // so unregistering posts no notice.
        for (const auto& key : keys) notifications.post(notice, key);
    }
};

// The bus serves the shell's exported object with the static processMessage, which only logs.
AgentHelperRegistry::AgentHelperRegistry(NotificationCenter& notifications,
                                         std::string defaultServiceName)
    : state_(std::make_shared<State>(notifications)),
      bus_(std::make_shared<AgentHelperBus>(&AgentHelperRegistry::processMessage)),
      defaultServiceName_(std::move(defaultServiceName)) {
    // The bus connection closing ends every connection on it.
    bus_->post([bus = bus_.get(), state = std::weak_ptr<State>(state_)] {
        // setClosedHandler is bus-thread only, so it is installed by posted work; the raw bus
        // pointer stays valid because the bus's destructor runs queued work before stopping.
        bus->setClosedHandler([state] {
            auto strong = state.lock();
            if (!strong) return;
            // The connections are copied under the lock and invalidated after it, because
            // invalidateOnBus reaches dropConnection, which would lock the same mutex again.
            for (const auto& connection : [&] {
                     std::lock_guard lock(strong->mutex);
                     std::vector<Connection> all;
                     for (const auto& entry : strong->entries) all.push_back(entry.second);
                     return all;
                 }())
                connection->invalidateOnBus();
        });
    });
}

AgentHelperRegistry::~AgentHelperRegistry() {
    std::vector<std::pair<std::string, Connection>> entries;
    {
        std::lock_guard lock(state_->mutex);
        // Swapping empties the list under the lock, so the connections are ended outside it.
        entries.swap(state_->entries);
    }
    state_.reset();  // the handlers find no registry: nothing is posted
    for (const auto& entry : entries) entry.second->invalidate();
    bus_.reset();  // runs the invalidations queued above, then stops the thread
}

bool AgentHelperRegistry::registerDefaultXPCConnection() {
    return registerXPCConnectionWithKey(getDefaultXPCKey(), getDefaultXPCBundleID());
}

bool AgentHelperRegistry::registerXPCConnectionWithKey(const std::string& key,
                                                       const std::string& serviceName) {
    // Refuses a known key early, before a connection is made.
    if (containsXPCConnection(key)) return false;
    Connection connection = AgentHelperConnection::create(bus_, serviceName);
    if (!connection) {
        log::warn("agent helpers: not a service name; nothing registered");
        return false;
    }
    const std::weak_ptr<State> state = state_;
    // Builds one end handler per notice; each holds the State weakly, so ends after the registry
    // is gone post nothing.
    auto handler = [state](const char* notice) {
        return [state, notice](AgentHelperConnection& ended) {
            if (auto strong = state.lock()) strong->dropConnection(ended, notice);
        };
    };
    connection->setHandlers(handler(KLX_NOTICE_XPC_ON_INTERRUPTION),
                            handler(KLX_NOTICE_XPC_ON_INVALIDATION));
    {
        std::lock_guard lock(state_->mutex);
        // Checked again under the lock: a key may have come meanwhile.
        if (std::any_of(state_->entries.begin(), state_->entries.end(),
                        [&](const auto& entry) { return entry.first == key; }))
            return false;
        // At kMaxConnections entries, 1024, a new key is refused; the unused connection is
        // released without ever being resumed.
        if (state_->entries.size() >= kMaxConnections) {
            log::warn("agent helpers: {} connections are registered already; \"{}\" is not",
                      kMaxConnections, key);
            return false;
        }
        state_->entries.emplace_back(key, connection);
    }
    // Resumed outside the lock: this undoes the suspend every connection starts with, so messages
    // go out from now on.
    connection->resume();
    return true;
}

bool AgentHelperRegistry::unRegisterXPCConnectionWithKey(const std::string& key) {
    Connection removed;
    {
        std::lock_guard lock(state_->mutex);
        auto it = std::find_if(state_->entries.begin(), state_->entries.end(),
                               [&](const auto& entry) { return entry.first == key; });
        if (it == state_->entries.end()) return false;
        // Taken out before invalidating, so the invalidation handler finds no key and no notice is
        // posted.
        removed = std::move(it->second);
        state_->entries.erase(it);
    }
    removed->invalidate();
    return true;
}

AgentHelperRegistry::Connection AgentHelperRegistry::getXPCConnectionByKey(
    const std::string& key) const {
    return state_->find(key);
}

bool AgentHelperRegistry::containsXPCConnection(const std::string& key) const {
    return state_->find(key) != nullptr;
}

std::vector<std::string> AgentHelperRegistry::getAllXPCKeys() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> keys;
    for (const auto& entry : state_->entries) keys.push_back(entry.first);
    return keys;
}

std::vector<AgentHelperRegistry::Connection> AgentHelperRegistry::getAllXPCConnections() const {
    std::lock_guard lock(state_->mutex);
    std::vector<Connection> connections;
    for (const auto& entry : state_->entries) connections.push_back(entry.second);
    return connections;
}

AgentHelperRegistry::Connection AgentHelperRegistry::getOneXPCConnectionInMapKey2XPCWithServiceName(
    const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    // Returns the first registered entry with that service name, or null.
    for (const auto& entry : state_->entries)
        if (entry.second->serviceName() == name) return entry.second;
    return nullptr;
}

void AgentHelperRegistry::sendMessageWithXPCKey(const std::string& key,
                                                const nlohmann::json* messageDic,
                                                ReplyHandler reply, DropHandler dropped) const {
    Connection connection = getXPCConnectionByKey(key);
    // An unknown key sends nothing, and neither handler runs.
    if (!connection) return;
    // A null message becomes an empty object; a non-object throws before anything is sent.
    nlohmann::json message = messageDic ? *messageDic : nlohmann::json::object();
    if (!message.is_object()) throw std::invalid_argument("the message is not an object");
    // Overwrites any con_id in the message: key "k" with {"a":1} gives {"a":1,"con_id":"k"}, which
    // dump turns into that compact text.
    message["con_id"] = key;
    sendMessageWithXPCConnection(connection, message, std::move(reply), std::move(dropped));
}

void AgentHelperRegistry::sendMessageWithXPCConnection(const Connection& connection,
                                                       const nlohmann::json& messageDic,
                                                       ReplyHandler reply, DropHandler dropped) {
    sendMessageWithXPCConnection(connection, messageDic.dump(), std::move(reply),
                                 std::move(dropped));
}

void AgentHelperRegistry::sendMessageWithXPCConnection(const Connection& connection,
                                                       const std::string& message,
                                                       ReplyHandler reply, DropHandler dropped) {
    // A null connection drops the message without running either handler.
    if (!connection) return;
    // Checks run on the caller's thread and throw before anything is queued; exactly
    // kMaxMessageBytes, 32 MiB, passes, and g_utf8_validate given a length also refuses embedded
    // NUL bytes.
    if (message.size() > kMaxMessageBytes)
        throw std::length_error("the message is larger than " + std::to_string(kMaxMessageBytes) +
                                " bytes");
    // A D-Bus text is UTF-8 without NUL.
    if (!g_utf8_validate(message.data(), static_cast<gssize>(message.size()), nullptr))
        throw std::invalid_argument("the message is not UTF-8 text");
    connection->processMessage(message, std::move(reply), std::move(dropped));
}

void AgentHelperRegistry::resumeXPCConnectionWithXPCKey(const std::string& key) const {
    // An unknown key does nothing.
    if (auto connection = getXPCConnectionByKey(key)) connection->resume();
}

void AgentHelperRegistry::suspendXPCConnectionWithXPCKey(const std::string& key) const {
    if (auto connection = getXPCConnectionByKey(key)) connection->suspend();
}

void AgentHelperRegistry::invalidateXPCConnectionWithXPCKey(const std::string& key) const {
    // Ends the connection while its key stays listed until the invalidation handler, on the bus
    // thread, removes it and posts the notice; unregistering instead removes the key first and
    // posts nothing.
    if (auto connection = getXPCConnectionByKey(key)) connection->invalidate();
}

void AgentHelperRegistry::processMessage(const std::string& message) {
    // Any program on the session bus may call: what one message puts in the log is bounded.
    constexpr std::size_t kLoggedBytes = 64 * 1024;
    // Example: a 100000-byte message logs its first 65536 bytes and its size.
    if (message.size() <= kLoggedBytes)
        log::info("GetMessage {}", message);
    else
        log::info("GetMessage {}... ({} bytes)", message.substr(0, kLoggedBytes), message.size());
}

}  // namespace oriole::agent
