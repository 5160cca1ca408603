// One connection to an agent helper: a well-known name on the session bus, reached through
// the bus thread (AgentHelperBus). It starts suspended; while suspended its messages wait in
// order and go out on resume. A helper that is not running is started by D-Bus activation
// when a service file names it; one that cannot be found invalidates the connection when a
// message is first sent, and one whose name vanishes after it was seen interrupts it. Either
// way the connection is finished: nothing more is sent and no later answer is delivered.
#pragma once

#include "core/agent/AgentHelperBus.h"
#include "core/runtime/GlibPtr.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace oriole::agent {

class AgentHelperConnection : public std::enable_shared_from_this<AgentHelperConnection> {
  public:
    /// The helper's answer, on the bus thread.
    using ReplyHandler = std::function<void(const std::string& reply)>;
    /// Runs, on any thread, when an answer will never come (the connection ended, the call
    /// failed). The protocol itself never tells a sender this; the shell's own uses may.
    using DropHandler = std::function<void()>;
    /// The interruption or invalidation handler, on the bus thread.
    using EndHandler = std::function<void(AgentHelperConnection&)>;

    /// A connection to `serviceName` through `bus`; none when the text is no well-known bus
    /// name (a unique name such as ":1.5" names one process, not a service).
    static std::shared_ptr<AgentHelperConnection> create(std::shared_ptr<AgentHelperBus> bus,
                                                         const std::string& serviceName);
    static bool isServiceName(const std::string& text);

    const std::string& serviceName() const { return serviceName_; }
    /// Set before the first resume.
    void setHandlers(EndHandler interruption, EndHandler invalidation);

    // Each of these is queued on the bus thread and returns at once.
    /// Undoes one suspend (the connection starts with one); extra resumes are ignored.
    void resume();
    void suspend();
    /// Ends the connection; the invalidation handler runs once.
    void invalidate();
    /// Sends `message` to the helper's processMessage; `reply` gets its text.
    void processMessage(std::string message, ReplyHandler reply, DropHandler dropped = {});

    /// Whether the connection has not ended yet (it may end at any moment).
    bool isValid() const { return !ended_.load(); }

    /// Bus thread only: ends the connection as invalid (when not ended already).
    void invalidateOnBus();

    AgentHelperConnection(std::weak_ptr<AgentHelperBus> bus, std::string serviceName);

  private:
    // A message waiting for its answer: the drop handler runs when it goes unanswered.
    struct Pending {
        std::string text;
        ReplyHandler reply;
        DropHandler dropped;
        Pending(std::string t, ReplyHandler r, DropHandler d);
        Pending(Pending&&) noexcept;
        Pending& operator=(Pending&&) = delete;
        ~Pending();
        void answer(const std::string& replyText);
    };
    struct Call;

    void postToBus(std::function<void(AgentHelperConnection&)> work);
    void send(Pending pending);
    void dispatch(Pending pending);
    void watchName(GDBusConnection* connection);
    void end(bool interrupted);
    static void callFinished(GObject* source, GAsyncResult* result, gpointer data);
    static void nameAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data);
    static void nameVanished(GDBusConnection*, const gchar*, gpointer data);

    std::weak_ptr<AgentHelperBus> bus_;
    const std::string serviceName_;
    std::atomic<bool> ended_{false};
    // Bus thread only.
    EndHandler interruption_, invalidation_;
    int suspendCount_ = 1;
    std::deque<Pending> queue_;
    std::size_t queuedBytes_ = 0;
    guint watchId_ = 0;
    bool ownerSeen_ = false;
    GObjectPtr<GCancellable> cancellable_{g_cancellable_new()};
};

}  // namespace oriole::agent
