#include "core/agent/AgentHelperBus.h"

#include "core/agent/AgentHelperProtocol.h"
#include "core/runtime/Log.h"

#include <exception>
#include <memory>
#include <utility>

namespace oriole::agent {
namespace {

using Work = std::function<void()>;

gboolean runWork(gpointer data) {
    try {
        (*static_cast<Work*>(data))();
    } catch (const std::exception& e) {
        log::error("agent helpers: {}", e.what());
    } catch (...) {
        log::error("agent helpers: unknown error");
    }
    return G_SOURCE_REMOVE;
}

void destroyWork(gpointer data) {
    delete static_cast<Work*>(data);
}

GDBusInterfaceInfo* interfaceInfo() {
    // Parsed once, kept for the life of the process.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospectionXML, nullptr);
    return node ? g_dbus_node_info_lookup_interface(node, kInterface) : nullptr;
}

}  // namespace

AgentHelperBus::AgentHelperBus(IncomingHandler incoming)
    : incoming_(std::move(incoming)),
      context_(g_main_context_new()),
      loop_(g_main_loop_new(context_.get(), FALSE)) {
    // The thread keeps references of its own: it may outlive this object (below).
    thread_ = std::thread(&AgentHelperBus::run, g_main_context_ref(context_.get()),
                          g_main_loop_ref(loop_.get()));
}

AgentHelperBus::~AgentHelperBus() {
    if (onBusThread()) {
        // The last owner let go from work on the bus thread: that work finishes, then the
        // loop ends and the thread with it.
        disconnect();
        g_main_loop_quit(loop_.get());
        thread_.detach();
        return;
    }
    post([this] {
        disconnect();
        g_main_loop_quit(loop_.get());
    });
    if (thread_.joinable()) thread_.join();
}

void AgentHelperBus::run(GMainContext* context, GMainLoop* loop) {
    const GMainContextPtr ownedContext(context);
    const GMainLoopPtr ownedLoop(loop);
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    // What was ready when the loop ended (calls that finished as their connection closed)
    // still runs, so their messages are let go here.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
}

void AgentHelperBus::post(std::function<void()> work) {
    GSourcePtr source(g_idle_source_new());
    // One fixed priority: idle sources of equal priority run in the order attached.
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(source.get(), runWork, new Work(std::move(work)), destroyWork);
    g_source_attach(source.get(), context_.get());
}

GDBusConnection* AgentHelperBus::connection() {
    if (connection_ && !g_dbus_connection_is_closed(connection_.get())) return connection_.get();
    disconnect();
    GErrorPtr error;
    GCharPtr address(
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, GErrorOut(error)));
    if (!address) {
        log::warn("agent helpers: no session bus: {}", error ? error->message : "unknown");
        return nullptr;
    }
    // A connection of its own: what goes wrong on it (a helper's flood, a message the bus
    // refuses) never reaches the application's other bus users.
    connection_.reset(g_dbus_connection_new_for_address_sync(
        address.get(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, GErrorOut(error)));
    if (!connection_) {
        log::warn("agent helpers: cannot connect to the session bus: {}",
                  error ? error->message : "unknown");
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(connection_.get(), FALSE);
    closedHandlerId_ =
        g_signal_connect(connection_.get(), "closed", G_CALLBACK(&AgentHelperBus::onClosed), this);
    static const GDBusInterfaceVTable vtable = {
        &AgentHelperBus::onMethodCall, nullptr, nullptr, {}};
    objectId_ = g_dbus_connection_register_object(connection_.get(), kObjectPath, interfaceInfo(),
                                                  &vtable, this, nullptr, GErrorOut(error));
    if (!objectId_)
        log::warn("agent helpers: cannot export the shell's object: {}",
                  error ? error->message : "unknown");
    return connection_.get();
}

void AgentHelperBus::disconnect() {
    if (!connection_) return;
    if (objectId_) g_dbus_connection_unregister_object(connection_.get(), objectId_);
    if (closedHandlerId_) g_signal_handler_disconnect(connection_.get(), closedHandlerId_);
    objectId_ = 0;
    closedHandlerId_ = 0;
    g_dbus_connection_close(connection_.get(), nullptr, nullptr, nullptr);
    connection_.reset();
}

void AgentHelperBus::onClosed(GDBusConnection*, gboolean, GError* error, gpointer data) {
    auto* self = static_cast<AgentHelperBus*>(data);
    log::warn("agent helpers: the session bus connection closed{}{}", error ? ": " : "",
              error ? error->message : "");
    if (self->closed_) self->closed_();
}

void AgentHelperBus::onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar*, GVariant* parameters,
                                  GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<AgentHelperBus*>(data);
    const gchar* message = nullptr;
    g_variant_get(parameters, "(&s)", &message);
    try {
        if (self->incoming_) self->incoming_(message ? message : "");
    } catch (const std::exception& e) {
        log::error("agent helpers: {}", e.what());
    }
    // The shell never answers a helper with a text; the error tells the caller at once, so no
    // call is left waiting for an answer that will not come.
    g_dbus_method_invocation_return_dbus_error(invocation, kNoAnswerError,
                                               "the shell does not answer messages");
}

}  // namespace oriole::agent
