// The application's agent-helper connections, each under a key chosen by its owner: the
// shell's own (the default key, to the shell's helper) from start, and those page script
// registers. A connection leaves when it is unregistered, or by itself when its helper goes
// away (interruption) or it becomes unusable (invalidation); then the registry posts
// KLX_NOTICE_XPC_ON_INTERRUPTION or KLX_NOTICE_XPC_ON_INVALIDATION with the key.
//
// Thread-safe: the main thread changes it through these operations and the connections'
// handlers change it from the bus thread; one lock serialises both. Operations never wait for
// the bus: what they ask of a connection is queued on the bus thread.
#pragma once

#include "core/agent/AgentHelperBus.h"
#include "core/agent/AgentHelperConnection.h"
#include "core/agent/AgentHelperProtocol.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace oriole {

class NotificationCenter;

namespace agent {

class AgentHelperRegistry {
  public:
    using Connection = std::shared_ptr<AgentHelperConnection>;
    using ReplyHandler = AgentHelperConnection::ReplyHandler;
    using DropHandler = AgentHelperConnection::DropHandler;

    /// An empty registry whose notifications go to `notifications` (which outlives it) and
    /// whose default key names `defaultServiceName`.
    explicit AgentHelperRegistry(NotificationCenter& notifications,
                                 std::string defaultServiceName = kDefaultServiceName);
    /// Ends every connection (no notification is posted) and stops the bus thread.
    ~AgentHelperRegistry();
    AgentHelperRegistry(const AgentHelperRegistry&) = delete;
    AgentHelperRegistry& operator=(const AgentHelperRegistry&) = delete;

    std::string getDefaultXPCKey() const { return kDefaultKey; }
    std::string getDefaultXPCBundleID() const { return defaultServiceName_; }
    Connection getDefaultXPCConnection() const { return getXPCConnectionByKey(kDefaultKey); }
    bool registerDefaultXPCConnection();

    /// Yes when a new connection was registered: never for a key already in use (the first
    /// connection stays), a text that names no service, or beyond kMaxConnections. A helper
    /// need not run: it is looked for when a message is sent.
    bool registerXPCConnectionWithKey(const std::string& key, const std::string& serviceName);
    /// Yes when a connection was removed; it is then invalidated, with no notification.
    bool unRegisterXPCConnectionWithKey(const std::string& key);
    Connection getXPCConnectionByKey(const std::string& key) const;
    bool containsXPCConnection(const std::string& key) const;
    /// In the order registered.
    std::vector<std::string> getAllXPCKeys() const;
    std::vector<Connection> getAllXPCConnections() const;
    /// The first connection registered to that service, or none.
    Connection getOneXPCConnectionInMapKey2XPCWithServiceName(const std::string& name) const;

    /// Sends a copy of `messageDic` (none: an empty object) with `con_id` set to `key`, as
    /// JSON text, through the key's connection; nothing without one. Raises
    /// std::invalid_argument when `messageDic` is not an object, and what the text overload
    /// raises.
    void sendMessageWithXPCKey(const std::string& key, const nlohmann::json* messageDic,
                               ReplyHandler reply, DropHandler dropped = {}) const;
    /// Sends the dictionary as JSON text (raises on text that is not UTF-8).
    static void sendMessageWithXPCConnection(const Connection& connection,
                                             const nlohmann::json& messageDic, ReplyHandler reply,
                                             DropHandler dropped = {});
    /// Calls processMessage on the helper; `reply` gets its answer on the bus thread. Raises
    /// std::length_error for a text beyond kMaxMessageBytes, std::invalid_argument for one that
    /// is not UTF-8 or holds NUL.
    static void sendMessageWithXPCConnection(const Connection& connection,
                                             const std::string& message, ReplyHandler reply,
                                             DropHandler dropped = {});

    // Forwarded to the key's connection, when it has one.
    void resumeXPCConnectionWithXPCKey(const std::string& key) const;
    void suspendXPCConnectionWithXPCKey(const std::string& key) const;
    /// The invalidation handler then takes the key out and posts the notification.
    void invalidateXPCConnectionWithXPCKey(const std::string& key) const;

    /// The shell's side of the protocol, for messages a helper sends: logs "GetMessage <text>"
    /// and never answers with a text.
    static void processMessage(const std::string& message);

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::shared_ptr<AgentHelperBus> bus_;
    const std::string defaultServiceName_;
};

}  // namespace agent
}  // namespace oriole
