// The agent-helper protocol on the D-Bus session bus: one object, one interface, one method
// carrying a text each way. The shell calls it on a helper (by the helper's well-known bus
// name); a helper may call it on the shell, which only logs what it gets.
#pragma once

#include <cstddef>

namespace oriole::agent {

/// The interface both sides export, at kObjectPath.
inline constexpr const char* kInterface = "org.oriole.AgentHelperProtocol";
inline constexpr const char* kObjectPath = "/org/oriole/AgentHelper";
/// processMessage(s message) -> (s reply)
inline constexpr const char* kMethod = "processMessage";

/// The D-Bus error the shell answers a helper's message with: it never answers with a text.
inline constexpr const char* kNoAnswerError = "org.oriole.AgentHelperProtocol.Error.NoAnswer";

/// The introspection data of the interface.
inline constexpr const char* kIntrospectionXML =
    "<node>"
    "  <interface name='org.oriole.AgentHelperProtocol'>"
    "    <method name='processMessage'>"
    "      <arg type='s' name='message' direction='in'/>"
    "      <arg type='s' name='reply' direction='out'/>"
    "    </method>"
    "  </interface>"
    "</node>";

/// The connection key of the shell's own helper, and the helper's bus name.
inline constexpr const char* kDefaultKey = "XPCKEY_DodivodizuDOV_Default";
inline constexpr const char* kDefaultServiceName = "org.oriole.xpc.AgentHelper";

/// Posted (object: the connection key) when a helper went away, and when a connection became
/// unusable; the key has left the registry by then.
inline constexpr const char* KLX_NOTICE_XPC_ON_INTERRUPTION = "KLX_NOTICE_XPC_ON_INTERRUPTION";
inline constexpr const char* KLX_NOTICE_XPC_ON_INVALIDATION = "KLX_NOTICE_XPC_ON_INVALIDATION";

/// The largest message text sent: the bus would drop the whole connection (every helper's)
/// for a message beyond its own limit.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{32} << 20;
/// What a suspended connection keeps for later, in message bytes.
inline constexpr std::size_t kMaxQueuedBytes = std::size_t{64} << 20;
/// Registered connections at most; each watches its helper's name on the bus.
inline constexpr std::size_t kMaxConnections = 1024;

}  // namespace oriole::agent
