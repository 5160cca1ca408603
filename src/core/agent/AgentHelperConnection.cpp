/*
 * Carries text messages to one helper's well-known bus name and back, with every step after the
 * caller's request running on the bus thread. While the suspend count is above zero, send queues a
 * message; otherwise dispatch makes an asynchronous D-Bus call whose Call record holds the message
 * until callFinished. A Pending destroyed unanswered runs its drop handler, so full queues,
 * cleared queues and failed calls all report through it. end runs once: it cancels calls, empties
 * the queue, stops the name watch and picks the interruption or invalidation handler.
 */
#include "core/agent/AgentHelperConnection.h"

#include "core/agent/AgentHelperProtocol.h"
#include "core/runtime/Log.h"

#include <exception>
#include <utility>

namespace oriole::agent {
namespace {

// The call found no helper: none runs under the name and none could be started for it.
bool helperMissing(const GError* error) {
    // Only D-Bus errors count; the SPAWN codes mean the bus tried to start the helper by
    // activation and failed.
    if (error->domain != G_DBUS_ERROR) return false;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
        case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
            return true;
        default:
            return false;
    }
}

// The helper went away while the call was under way.
bool helperLeft(const GError* error) {
    return error->domain == G_DBUS_ERROR &&
           (error->code == G_DBUS_ERROR_NO_REPLY || error->code == G_DBUS_ERROR_DISCONNECTED);
}

// Called from ~Pending, which is implicitly noexcept: an escaping exception would terminate the
// program, so every exception is caught and logged.
void runDropHandler(const AgentHelperConnection::DropHandler& dropped) noexcept {
    try {
        dropped();
    } catch (const std::exception& e) {
        log::error("agent helpers: {}", e.what());
    } catch (...) {
        log::error("agent helpers: unknown error");
    }
}

}  // namespace

// ---- pending messages -----------------------------------------------------------------------

AgentHelperConnection::Pending::Pending(std::string t, ReplyHandler r, DropHandler d)
    : text(std::move(t)), reply(std::move(r)), dropped(std::move(d)) {}

// The source's drop handler is nulled so only the new owner can report the drop; otherwise both
// destructors would.
AgentHelperConnection::Pending::Pending(Pending&& other) noexcept
    : text(std::move(other.text)),
      reply(std::move(other.reply)),
      dropped(std::exchange(other.dropped, nullptr)) {}

// Any Pending destroyed before answer reports the drop: a full queue, a cleared queue, an ended
// connection or a call that finished without a reply.
AgentHelperConnection::Pending::~Pending() {
    if (dropped) runDropHandler(dropped);
}

void AgentHelperConnection::Pending::answer(const std::string& replyText) {
    // Cleared before the reply runs, so a reply handler that throws still counts as an answer.
    dropped = nullptr;
    if (reply) reply(replyText);
}

// A call on the bus: its message and the connection it belongs to, held weakly so a call that
// outlives its connection delivers nothing.
struct AgentHelperConnection::Call {
    std::weak_ptr<AgentHelperConnection> connection;
    Pending pending;
};

// ---- creation ---------------------------------------------------------------------------------

bool AgentHelperConnection::isServiceName(const std::string& text) {
    // g_dbus_is_name also accepts unique names, so those are refused apart; an embedded NUL is
    // refused first because c_str would cut the text at it.
    return !text.empty() && text.find('\0') == std::string::npos && g_dbus_is_name(text.c_str()) &&
           !g_dbus_is_unique_name(text.c_str());
}

std::shared_ptr<AgentHelperConnection> AgentHelperConnection::create(
    std::shared_ptr<AgentHelperBus> bus, const std::string& serviceName) {
    if (!bus || !isServiceName(serviceName)) return nullptr;
    return std::make_shared<AgentHelperConnection>(bus, serviceName);
}

AgentHelperConnection::AgentHelperConnection(std::weak_ptr<AgentHelperBus> bus,
                                             std::string serviceName)
    : bus_(std::move(bus)), serviceName_(std::move(serviceName)) {}

void AgentHelperConnection::setHandlers(EndHandler interruption, EndHandler invalidation) {
    interruption_ = std::move(interruption);
    invalidation_ = std::move(invalidation);
}

// ---- requests from any thread -----------------------------------------------------------------

void AgentHelperConnection::postToBus(std::function<void(AgentHelperConnection&)> work) {
    // With the bus gone the work is dropped; otherwise the captured shared reference keeps this
    // object alive until the work runs.
    auto bus = bus_.lock();
    if (!bus) return;
    bus->post([self = shared_from_this(), work = std::move(work)] { work(*self); });
}

void AgentHelperConnection::resume() {
    postToBus([](AgentHelperConnection& self) {
        if (self.ended_ || self.suspendCount_ == 0) return;
        // Only the resume that brings the count to zero starts the name watch and drains the
        // queue.
        if (--self.suspendCount_ > 0) return;
        if (auto bus = self.bus_.lock())
            if (GDBusConnection* connection = bus->connection()) self.watchName(connection);
        // Checked each time because dispatch can end the connection, which clears the queue;
        // messages leave in the order they were sent.
        while (!self.queue_.empty() && self.suspendCount_ == 0 && !self.ended_) {
            Pending next = std::move(self.queue_.front());
            self.queue_.pop_front();
            self.queuedBytes_ -= next.text.size();
            self.dispatch(std::move(next));
        }
    });
}

void AgentHelperConnection::suspend() {
    postToBus([](AgentHelperConnection& self) {
        if (!self.ended_) ++self.suspendCount_;
    });
}

void AgentHelperConnection::invalidate() {
    postToBus([](AgentHelperConnection& self) { self.invalidateOnBus(); });
}

void AgentHelperConnection::processMessage(std::string message, ReplyHandler reply,
                                           DropHandler dropped) {
    auto bus = bus_.lock();
    Pending pending(std::move(message), std::move(reply), std::move(dropped));
    // The Pending leaves scope here, so on an ended connection or without a bus the drop handler
    // runs on the caller's thread.
    if (!bus || ended_) return;  // dropped here
    // Pending is move-only but std::function needs a copyable lambda, so the message travels
    // inside a shared_ptr.
    bus->post([self = shared_from_this(),
               pending = std::make_shared<Pending>(std::move(pending))]() mutable {
        self->send(std::move(*pending));
    });
}

// ---- on the bus thread ------------------------------------------------------------------------

void AgentHelperConnection::send(Pending pending) {
    if (ended_) return;
    if (suspendCount_ > 0) {
        // Example: with 60 MiB queued under the 64 MiB limit, a 5 MiB message makes 65 and is
        // dropped, reporting its drop as it leaves scope; a 4 MiB one fits exactly.
        if (queuedBytes_ + pending.text.size() > kMaxQueuedBytes) {
            log::warn(
                "agent helper {}: the connection is suspended and its queue is full; the "
                "message is dropped",
                serviceName_);
            return;
        }
        queuedBytes_ += pending.text.size();
        queue_.push_back(std::move(pending));
        return;
    }
    dispatch(std::move(pending));
}

void AgentHelperConnection::dispatch(Pending pending) {
    auto bus = bus_.lock();
    GDBusConnection* connection = bus ? bus->connection() : nullptr;
    // Without a session-bus connection the connection is invalidated, and the Pending destroyed on
    // return reports the drop.
    if (!connection) {
        invalidateOnBus();
        return;
    }
    watchName(connection);
    GVariant* parameters = g_variant_new("(s)", pending.text.c_str());
    // GDBus holds the Call as callback data until callFinished deletes it; the shared cancellable
    // lets end abort every call under way.
    auto* call = new Call{weak_from_this(), std::move(pending)};
    // No time limit: an answer is awaited for as long as the helper lives. The bus answers a
    // call whose helper leaves, so no call waits for ever.
    g_dbus_connection_call(connection, serviceName_.c_str(), kObjectPath, kInterface, kMethod,
                           parameters, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT,
                           cancellable_.get(), &AgentHelperConnection::callFinished, call);
}

void AgentHelperConnection::callFinished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GErrorPtr error;
    GVariantPtr answer(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, GErrorOut(error)));
    auto self = call->connection.lock();
    // Nothing reaches a connection that is gone or ended; destroying the Call still reports the
    // drop.
    if (!self || self->ended_) return;
    if (answer) {
        const gchar* text = nullptr;
        g_variant_get(answer.get(), "(&s)", &text);
        try {
            call->pending.answer(text ? text : "");
        } catch (const std::exception& e) {
            log::error("agent helper {}: the reply handler failed: {}", self->serviceName_,
                       e.what());
        }
        return;
    }
    // Only end cancels, and it has already run its handler.
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    log::warn("agent helper {}: {}", self->serviceName_, error->message);
    if (helperMissing(error.get()) || g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CLOSED))
        self->invalidateOnBus();
    else if (helperLeft(error.get()))
        self->end(true);
    // Any other error (the helper refused this one message) leaves the connection as it is.
}

void AgentHelperConnection::watchName(GDBusConnection* connection) {
    if (watchId_) return;
    // The heap weak_ptr is freed by the destroy notify when the watch goes, and the callbacks do
    // nothing once the connection is gone.
    watchId_ = g_bus_watch_name_on_connection(
        connection, serviceName_.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
        &AgentHelperConnection::nameAppeared, &AgentHelperConnection::nameVanished,
        new std::weak_ptr<AgentHelperConnection>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<AgentHelperConnection>*>(data); });
}

void AgentHelperConnection::nameAppeared(GDBusConnection*, const gchar*, const gchar*,
                                         gpointer data) {
    if (auto self = static_cast<std::weak_ptr<AgentHelperConnection>*>(data)->lock())
        self->ownerSeen_ = true;
}

void AgentHelperConnection::nameVanished(GDBusConnection*, const gchar*, gpointer data) {
    auto self = static_cast<std::weak_ptr<AgentHelperConnection>*>(data)->lock();
    // The first report says there is no helper yet, which is no interruption: the helper is
    // started when a message needs it.
    if (self && self->ownerSeen_) self->end(true);
}

void AgentHelperConnection::invalidateOnBus() {
    end(false);
}

void AgentHelperConnection::end(bool interrupted) {
    // The exchange makes the end happen once; the first cause decides which handler runs.
    if (ended_.exchange(true)) return;
    g_cancellable_cancel(cancellable_.get());
    // Destroying the queued Pendings runs each one's drop handler.
    queue_.clear();
    queuedBytes_ = 0;
    if (watchId_) g_bus_unwatch_name(watchId_);
    watchId_ = 0;
    const EndHandler& handler = interrupted ? interruption_ : invalidation_;
    try {
        if (handler) handler(*this);
    } catch (const std::exception& e) {
        log::error("agent helper {}: {}", serviceName_, e.what());
    }
}

}  // namespace oriole::agent
