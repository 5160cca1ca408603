// The agent-helper connections' own queue: one thread running a main context of its own, and
// on it a private connection to the D-Bus session bus, made when first needed. Every D-Bus
// call, reply, name watch and handler of the connections runs on this thread, never on the
// main thread. The shell's own side of the protocol is exported on the connection.
#pragma once

#include "core/runtime/GlibPtr.h"

#include <gio/gio.h>

#include <functional>
#include <string>
#include <thread>

namespace oriole::agent {

class AgentHelperBus {
  public:
    /// What the shell does with a message a helper sends it (on the bus thread).
    using IncomingHandler = std::function<void(const std::string& message)>;

    /// Starts the thread; `incoming` serves the shell's exported object.
    explicit AgentHelperBus(IncomingHandler incoming);
    /// Closes the bus connection and stops the thread, after the work queued before. Never
    /// called on the bus thread itself.
    ~AgentHelperBus();
    AgentHelperBus(const AgentHelperBus&) = delete;
    AgentHelperBus& operator=(const AgentHelperBus&) = delete;

    /// Queues `work` on the bus thread; queued work runs in the order queued. Thread-safe. An
    /// exception escaping `work` is logged.
    void post(std::function<void()> work);
    bool onBusThread() const { return std::this_thread::get_id() == thread_.get_id(); }

    /// Bus thread only: the session-bus connection, made (and the shell's object exported on
    /// it) when first asked for, or again after it closed; none when there is no session bus.
    GDBusConnection* connection();
    /// Bus thread only: runs when the bus connection closes (every watch and call on it ends).
    void setClosedHandler(std::function<void()> closed) { closed_ = std::move(closed); }

  private:
    static void run(GMainContext* context, GMainLoop* loop);
    void disconnect();
    static void onClosed(GDBusConnection*, gboolean, GError*, gpointer self);
    static void onMethodCall(GDBusConnection*, const gchar* sender, const gchar* path,
                             const gchar* interface, const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);

    IncomingHandler incoming_;
    GMainContextPtr context_;
    GMainLoopPtr loop_;
    std::thread thread_;
    // Bus thread only.
    GObjectPtr<GDBusConnection> connection_;
    guint objectId_ = 0;
    gulong closedHandlerId_ = 0;
    std::function<void()> closed_;
};

}  // namespace oriole::agent
