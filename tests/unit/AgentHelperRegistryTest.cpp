// The agent-helper registry on a private D-Bus session bus of the test's own: helpers that are
// fake peers in this process (they answer, wait, leave), and the shipped helper started by
// D-Bus activation from the build tree's service file.
#include "FakeDesktop.h"
#include "ScriptTestSupport.h"
#include "TestContext.h"
#include "bridge/App.h"
#include "core/agent/AgentHelperRegistry.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/NotificationCenter.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace oriole::agent {
namespace {

using nlohmann::json;
using testing::runMainLoopFor;
using testing::runMainLoopUntil;

// A dbus-daemon of the test's own whose activation finds the build tree's helper; the session
// bus address points at it while it lives.
class PrivateBus {
  public:
    // Starts a dbus-daemon for the test and points DBUS_SESSION_BUS_ADDRESS at it. The daemon's
    // config pulls in the system's session rules and adds the build tree's service directory, so
    // activation can start the shipped helper. The constructor throws std::runtime_error when the
    // daemon cannot be spawned or prints no address, so the fixture that holds it fails before any
    // test body runs.
    PrivateBus() {
        // g_mkdtemp fills in the XXXXXX of the buffer in place and returns that same buffer, so
        // the pattern must be a writable array rather than a literal.
        char pattern[] = "/tmp/oriole-bus-XXXXXX";
        dir_ = g_mkdtemp(pattern);
        const std::string config = dir_ + "/bus.conf";
        // The session bus's own rules, with the build tree's services added.
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                                 "Configuration 1.0//EN\" "
                                 "\"http://www.freedesktop.org/standards/dbus/1.0/"
                                 "busconfig.dtd\">\n<busconfig>"
                                 "<include>/usr/share/dbus-1/session.conf</include>"
                                 "<servicedir>" ORIOLE_DBUS_SERVICES_DIR
                                 "</servicedir>"
                                 "</busconfig>\n";
        // --nofork keeps the daemon as this process's direct child, so the GSubprocess handle can
        // signal and reap it in the destructor; --print-address=1 writes the address to fd 1,
        // which is the pipe asked for here.
        GErrorPtr error;
        daemon_.reset(g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, GErrorOut(error),
                                       "dbus-daemon", ("--config-file=" + config).c_str(),
                                       "--nofork", "--print-address=1", nullptr));
        if (!daemon_) throw std::runtime_error(error->message);
        // The read blocks until the daemon has printed its first line, so once the constructor
        // returns the bus is listening; read_line drops the newline, leaving a bare address.
        GObjectPtr<GDataInputStream> out(
            g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_.get())));
        GCharPtr line(g_data_input_stream_read_line(out.get(), nullptr, nullptr, nullptr));
        if (!line) throw std::runtime_error("dbus-daemon printed no address");
        address_ = line.get();
        // The old value is kept as an optional so the destructor can tell an unset variable, which
        // it unsets again, from a set one, which it restores, even if that value was empty.
        const char* previous = g_getenv("DBUS_SESSION_BUS_ADDRESS");
        if (previous) previous_ = previous;
        g_setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), TRUE);
    }
    // The environment is restored before the daemon is stopped; waiting after SIGTERM reaps the
    // child, and the error_code overload keeps remove_all from throwing out of a destructor.
    ~PrivateBus() {
        if (previous_)
            g_setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), TRUE);
        else
            g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
        g_subprocess_send_signal(daemon_.get(), SIGTERM);
        g_subprocess_wait(daemon_.get(), nullptr, nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    const std::string& address() const { return address_; }

  private:
    std::string dir_;
    GObjectPtr<GSubprocess> daemon_;
    std::string address_;
    // Empty when the variable was unset at construction.
    std::optional<std::string> previous_;
};

// MESSAGE_BUS_CONNECTION makes GIO send Hello and get a unique name, which the fake helpers need
// both to request a well-known name and to show up as a sender. Throws std::runtime_error with the
// GIO message on failure.
GObjectPtr<GDBusConnection> connectTo(const std::string& address) {
    GErrorPtr error;
    GObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, GErrorOut(error)));
    if (!connection) throw std::runtime_error(error->message);
    return connection;
}

// A helper in this process, on a connection of its own, served from the default main context:
// it records each message and its sender and answers "echo:<message>", or holds its answers
// while `holding`.
class FakeHelper {
  public:
    // Serves the interface at kObjectPath on its own connection and then asks the bus for the
    // well-known name, so the object is in place before any registry call can reach it.
    FakeHelper(const std::string& address, const std::string& name)
        : connection_(connectTo(address)) {
        // Both statics outlive every helper. The node is parsed once, and the vtable must stay
        // valid for as long as any registration uses it. Only the method-call slot is filled, so
        // properties are not served.
        static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospectionXML, nullptr);
        static const GDBusInterfaceVTable vtable = {&FakeHelper::onCall, nullptr, nullptr, {}};
        // `this` is the user data handed to onCall, so a FakeHelper must stay at one address while
        // its connection is open.
        g_dbus_connection_register_object(connection_.get(), kObjectPath,
                                          g_dbus_node_info_lookup_interface(node, kInterface),
                                          &vtable, this, nullptr, nullptr);
        // A -1 timeout uses GIO's default. Only a failed call throws; the reply's integer is not
        // looked at.
        GVariantPtr owned(g_dbus_connection_call_sync(
            connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name.c_str(), 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
        if (!owned) throw std::runtime_error("cannot own " + name);
    }
    // Closing in the destructor drops the names when a helper goes out of scope, the same as an
    // explicit leave().
    ~FakeHelper() { leave(); }

    // Both readers copy under the lock, so a test can look at them while calls are still arriving.
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::string lastSender() const {
        std::lock_guard lock(mutex_);
        return sender_;
    }
    /// The helper's process ends: its connection closes and its name goes.
    void leave() {
        // Closing the connection makes the bus drop both the unique and the well-known name; the
        // registry takes that as the helper leaving. After the reset, a second leave() and the
        // destructor do nothing, and connection() returns null.
        if (connection_) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
        connection_.reset();
    }
    GDBusConnection* connection() const { return connection_.get(); }
    // Read on each incoming call, so it must be set before the message it should hold arrives.
    bool holding = false;

  private:
    // Only the registered interface routes here, and the method name is not checked. The "(&s)"
    // format borrows the string from `parameters`, which is why it is copied into messages_ before
    // the call returns.
    static void onCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                       const gchar*, GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer data) {
        auto* self = static_cast<FakeHelper*>(data);
        const gchar* text = nullptr;
        g_variant_get(parameters, "(&s)", &text);
        {
            std::lock_guard lock(self->mutex_);
            self->messages_.push_back(text);
            // The sender's unique name is recorded so a test can call back the very connection the
            // registry used.
            self->sender_ = sender;
        }
        if (self->holding) return;  // never answered; the bus ends the call when we leave
        // A message {"con_id":"echo"} is answered {"echo:{\"con_id\":\"echo\"}"}, so a test can
        // compare a reply with the exact bytes the helper received.
        const std::string reply = std::string("echo:") + text;
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", reply.c_str()));
    }

    GObjectPtr<GDBusConnection> connection_;
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    std::string sender_;
};

// Replies and notifications, as they come from the bus thread.
struct Recorder {
    // Also locked directly by the fixture's notification observer, because replies, drops and
    // notices may arrive on another thread.
    mutable std::mutex mutex;
    std::vector<std::string> replies;
    std::vector<std::pair<std::string, json>> notices;
    int drops = 0;

    // The handler captures `this`. The fixture declares the Recorder before the registry, so the
    // Recorder is destroyed after it and outlives every handler the registry holds.
    AgentHelperRegistry::ReplyHandler reply() {
        return [this](const std::string& text) {
            std::lock_guard lock(mutex);
            replies.push_back(text);
        };
    }
    // Counts the calls that ended without a reply.
    AgentHelperRegistry::DropHandler drop() {
        return [this] {
            std::lock_guard lock(mutex);
            ++drops;
        };
    }
    std::size_t replyCount() const {
        std::lock_guard lock(mutex);
        return replies.size();
    }
    std::vector<std::pair<std::string, json>> noticesSeen() const {
        std::lock_guard lock(mutex);
        return notices;
    }
    int dropCount() const {
        std::lock_guard lock(mutex);
        return drops;
    }
};

class AgentHelperRegistryTest : public ::testing::Test {
  protected:
    // Records the name and object of each interruption and invalidation notice. The registry
    // already exists at this point because it is a member, and the observers only need to be in
    // place before the first message is sent.
    void SetUp() override {
        for (const char* name : {KLX_NOTICE_XPC_ON_INTERRUPTION, KLX_NOTICE_XPC_ON_INVALIDATION})
            notifications.addObserver(name, [this](const Notification& n) {
                std::lock_guard lock(recorder.mutex);
                recorder.notices.emplace_back(n.name, n.object);
            });
    }

    // Member order matters: the bus is built first, so the registry is created while the session
    // address points at the private daemon. Destruction runs in reverse, so the registry ends
    // before the recorder, the notification centre and the bus.
    PrivateBus bus;
    NotificationCenter notifications;
    Recorder recorder;
    // Held in an optional so a test can destroy the registry in the middle of a test, as
    // GoingAwayEndsConnectionsQuietly does.
    std::optional<AgentHelperRegistry> registry{std::in_place, notifications};
};

// A duplicate key is refused and the first connection kept, but one service name may be used under
// several keys. The lookup by service name then returns the first, and the key list keeps
// registration order: default, k, k2.
TEST_F(AgentHelperRegistryTest, RegistersOnePerKeyAndOnlyWellKnownNames) {
    EXPECT_TRUE(registry->registerDefaultXPCConnection());
    // No helper runs, and none needs to for the connection to be there.
    EXPECT_TRUE(registry->containsXPCConnection(kDefaultKey));
    EXPECT_EQ(registry->getDefaultXPCConnection()->serviceName(), kDefaultServiceName);

    ASSERT_TRUE(registry->registerXPCConnectionWithKey("k", "org.example.First"));
    const auto first = registry->getXPCConnectionByKey("k");
    EXPECT_FALSE(registry->registerXPCConnectionWithKey("k", "org.example.Second"));
    EXPECT_EQ(registry->getXPCConnectionByKey("k"), first);
    EXPECT_TRUE(registry->registerXPCConnectionWithKey("k2", "org.example.First"));
    EXPECT_EQ(registry->getOneXPCConnectionInMapKey2XPCWithServiceName("org.example.First"), first);
    EXPECT_EQ(registry->getAllXPCKeys(), (std::vector<std::string>{kDefaultKey, "k", "k2"}));

    // The rejected names are: empty, a unique name, no dots, an empty element, a trailing dot, a
    // slash, an embedded NUL (the length-12 constructor keeps it), a space, and 302 characters,
    // more than the 255 D-Bus allows.
    for (const std::string& name : std::vector<std::string>{
             "", ":1.42", "nodots", "org..example", "org.example.", "org.example/x",
             std::string("org.ex\0ample", 12), "org.example.a b", std::string(300, 'a') + ".b"})
        EXPECT_FALSE(registry->registerXPCConnectionWithKey("bad", name)) << name;
    EXPECT_FALSE(registry->containsXPCConnection("bad"));

    EXPECT_FALSE(registry->unRegisterXPCConnectionWithKey("unknown"));
    EXPECT_TRUE(registry->unRegisterXPCConnectionWithKey("k"));
    EXPECT_FALSE(registry->containsXPCConnection("k"));
    // The wait gives any notice that might be queued time to arrive, so the empty check that
    // follows means something.
    runMainLoopFor(100);
    EXPECT_TRUE(recorder.noticesSeen().empty());  // unregistering posts nothing
}

TEST_F(AgentHelperRegistryTest, SendsWithConIdReplacedAndDeliversTheReply) {
    FakeHelper helper(bus.address(), "org.oriole.test.Echo");
    ASSERT_TRUE(registry->registerXPCConnectionWithKey("echo", "org.oriole.test.Echo"));
    // The forged con_id is overwritten with the key, giving "echo", and the other fields pass
    // through unchanged.
    const json message = {{"con_id", "forged"}, {"ms_type", "T"}, {"ms_obj", {{"n", 1}}}};
    registry->sendMessageWithXPCKey("echo", &message, recorder.reply());
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder.replyCount() == 1; }));
    const json arrived = json::parse(helper.messages().at(0));
    EXPECT_EQ(arrived, (json{{"con_id", "echo"}, {"ms_type", "T"}, {"ms_obj", {{"n", 1}}}}));
    EXPECT_EQ(recorder.replies[0], "echo:" + helper.messages()[0]);

    // No message at all is an empty one; an unregistered key sends nothing.
    registry->sendMessageWithXPCKey("echo", nullptr, recorder.reply());
    registry->sendMessageWithXPCKey("nobody", nullptr, recorder.reply());
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder.replyCount() == 2; }));
    EXPECT_EQ(json::parse(helper.messages().at(1)), (json{{"con_id", "echo"}}));
    runMainLoopFor(100);
    EXPECT_EQ(helper.messages().size(), 2u);
}

TEST_F(AgentHelperRegistryTest, RefusesWhatCannotBeSent) {
    FakeHelper helper(bus.address(), "org.oriole.test.Echo");
    ASSERT_TRUE(registry->registerXPCConnectionWithKey("echo", "org.oriole.test.Echo"));
    // An array, a string and a number are each refused with std::invalid_argument before anything
    // reaches the bus.
    for (const json& notObject : {json::array({1}), json("text"), json(3)})
        EXPECT_THROW(registry->sendMessageWithXPCKey("echo", &notObject, recorder.reply()),
                     std::invalid_argument);
    // The data alone is kMaxMessageBytes long, so the encoded text, with its key, quotes and
    // braces, is over the limit and std::length_error is thrown.
    const json huge = {{"data", std::string(kMaxMessageBytes, 'x')}};
    EXPECT_THROW(registry->sendMessageWithXPCKey("echo", &huge, recorder.reply()),
                 std::length_error);
    const auto connection = registry->getXPCConnectionByKey("echo");
    // Raw text given straight to a connection is checked too: an embedded NUL and bytes that are
    // not UTF-8 are both refused with std::invalid_argument.
    for (const std::string& text : {std::string("a\0b", 3), std::string("\xff\xfe")})
        EXPECT_THROW(
            AgentHelperRegistry::sendMessageWithXPCConnection(connection, text, recorder.reply()),
            std::invalid_argument);
    // After the wait, the helper has seen nothing and the connection is still registered, so a
    // refused send throws synchronously and leaves no trace.
    runMainLoopFor(100);
    EXPECT_TRUE(helper.messages().empty());
    EXPECT_TRUE(registry->containsXPCConnection("echo"));
}

TEST_F(AgentHelperRegistryTest, SuspendedConnectionKeepsMessagesInOrderUntilResumed) {
    FakeHelper helper(bus.address(), "org.oriole.test.Echo");
    ASSERT_TRUE(registry->registerXPCConnectionWithKey("echo", "org.oriole.test.Echo"));
    // Suspends are counted: two suspends need two resumes, and messages sent in between are queued
    // in the order they were sent.
    registry->suspendXPCConnectionWithXPCKey("echo");
    registry->suspendXPCConnectionWithXPCKey("echo");
    for (int i = 0; i < 3; ++i) {
        const json message = {{"i", i}};
        registry->sendMessageWithXPCKey("echo", &message, recorder.reply());
    }
    registry->resumeXPCConnectionWithXPCKey("echo");  // one suspend still holds
    runMainLoopFor(200);
    EXPECT_TRUE(helper.messages().empty());
    registry->resumeXPCConnectionWithXPCKey("echo");
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder.replyCount() == 3; }));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(json::parse(helper.messages()[i])["i"], i);
    EXPECT_TRUE(registry->containsXPCConnection("echo"));  // suspended connections stay
}

TEST_F(AgentHelperRegistryTest, HelperThatLeavesInterruptsItsKeys) {
    // Held in a unique_ptr so the test can call leave() and still read the helper's messages
    // afterwards.
    auto helper = std::make_unique<FakeHelper>(bus.address(), "org.oriole.test.Echo");
    ASSERT_TRUE(registry->registerXPCConnectionWithKey("echo", "org.oriole.test.Echo"));
    ASSERT_TRUE(registry->registerXPCConnectionWithKey("other", "org.oriole.test.Other"));
    registry->sendMessageWithXPCKey("echo", nullptr, recorder.reply());
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder.replyCount() == 1; }));

    // A message under way when the helper goes is never answered.
    helper->holding = true;
    registry->sendMessageWithXPCKey("echo", nullptr, recorder.reply(), recorder.drop());
    ASSERT_TRUE(runMainLoopUntil([&] { return helper->messages().size() == 2; }));
    helper->leave();
    ASSERT_TRUE(runMainLoopUntil([&] { return !recorder.noticesSeen().empty(); }));
    // The extra wait catches a second notice if one were posted. Only "echo" is interrupted;
    // "other" names a different service and stays registered. The held call's drop handler runs
    // once, and its reply handler never runs.
    runMainLoopFor(100);
    EXPECT_EQ(
        recorder.noticesSeen(),
        (std::vector<std::pair<std::string, json>>{{KLX_NOTICE_XPC_ON_INTERRUPTION, "echo"}}));
    EXPECT_FALSE(registry->containsXPCConnection("echo"));
    EXPECT_TRUE(registry->containsXPCConnection("other"));
    EXPECT_EQ(recorder.replyCount(), 1u);
    EXPECT_EQ(recorder.dropCount(), 1);
}

// Registration does not check that anything owns or can activate the name. Only the first send,
// which fails to start the service, posts the invalidation, removes the entry and runs the drop
// handler.
TEST_F(AgentHelperRegistryTest, MissingHelperInvalidatesOnFirstUse) {
    ASSERT_TRUE(registry->registerXPCConnectionWithKey("gone", "org.oriole.test.NotInstalled"));
    runMainLoopFor(100);
    EXPECT_TRUE(registry->containsXPCConnection("gone"));  // nothing is known before use
    registry->sendMessageWithXPCKey("gone", nullptr, recorder.reply(), recorder.drop());
    ASSERT_TRUE(runMainLoopUntil([&] { return !recorder.noticesSeen().empty(); }));
    EXPECT_EQ(
        recorder.noticesSeen(),
        (std::vector<std::pair<std::string, json>>{{KLX_NOTICE_XPC_ON_INVALIDATION, "gone"}}));
    EXPECT_FALSE(registry->containsXPCConnection("gone"));
    EXPECT_EQ(recorder.replyCount(), 0u);
    EXPECT_EQ(recorder.dropCount(), 1);
}

TEST_F(AgentHelperRegistryTest, InvalidatingByKeyLeavesTheEntryToTheHandler) {
    ASSERT_TRUE(registry->registerXPCConnectionWithKey("k", "org.oriole.test.Echo"));
    // The invalidation notice is posted and the entry removed on the main loop, so both are
    // checked only after waiting for the notice. The key is then free to register again.
    registry->invalidateXPCConnectionWithXPCKey("k");
    ASSERT_TRUE(runMainLoopUntil([&] { return !recorder.noticesSeen().empty(); }));
    EXPECT_EQ(recorder.noticesSeen(),
              (std::vector<std::pair<std::string, json>>{{KLX_NOTICE_XPC_ON_INVALIDATION, "k"}}));
    EXPECT_FALSE(registry->containsXPCConnection("k"));
    // An ended connection sends nothing, and a new one may take the key.
    EXPECT_TRUE(registry->registerXPCConnectionWithKey("k", "org.oriole.test.Echo"));
}

// The shipped helper is started by D-Bus activation from the build tree's service directory. The
// checks index replies in send order: PING answers PONG and echoes back the message with con_id
// replaced by the default key, an unknown type fails, and an HTTP_QUEST with a file URL is
// refused.
TEST_F(AgentHelperRegistryTest, ShippedHelperIsStartedByActivationAndAnswersEveryMessage) {
    ASSERT_TRUE(registry->registerDefaultXPCConnection());
    const json ping = {{"ms_type", "PING"}, {"con_id", "x"}};
    const json other = {{"ms_type", "SOMETHING_ELSE"}};
    const json quest = {{"ms_type", "HTTP_QUEST"}, {"ms_obj", {{"url", "file:///etc/passwd"}}}};
    for (const json* message : {&ping, &other, &quest})
        registry->sendMessageWithXPCKey(kDefaultKey, message, recorder.reply());
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder.replyCount() == 3; }));
    std::vector<json> replies;
    for (const auto& text : recorder.replies) replies.push_back(json::parse(text));
    EXPECT_EQ(replies[0]["success"], true);
    EXPECT_EQ(replies[0]["info"], "PONG");
    EXPECT_EQ(replies[0]["received"]["con_id"], kDefaultKey);
    EXPECT_EQ(replies[1]["success"], false);
    // Only http and https are fetched.
    EXPECT_EQ(replies[2]["success"], false);
    EXPECT_EQ(replies[2]["info"], "not a valid http or https URL");
}

// Checks the reverse direction: the helper calls the shell's own connection, addressed by the
// unique sender it recorded, at the same path, interface and method. The shell logs "GetMessage
// <text>" and returns the kNoAnswerError remote error instead of a value; the 5000 ms timeout
// bounds the synchronous call.
TEST_F(AgentHelperRegistryTest, ShellSideLogsWhatHelpersSendAndNeverAnswers) {
    testing::LogCapture log;
    FakeHelper helper(bus.address(), "org.oriole.test.Echo");
    ASSERT_TRUE(registry->registerXPCConnectionWithKey("echo", "org.oriole.test.Echo"));
    registry->sendMessageWithXPCKey("echo", nullptr, recorder.reply());
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder.replyCount() == 1; }));
    GErrorPtr error;
    GVariantPtr answer(g_dbus_connection_call_sync(
        helper.connection(), helper.lastSender().c_str(), kObjectPath, kInterface, kMethod,
        g_variant_new("(s)", "hello shell"), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, GErrorOut(error)));
    EXPECT_FALSE(answer);
    ASSERT_TRUE(error);
    GCharPtr remote(g_dbus_error_get_remote_error(error.get()));
    EXPECT_STREQ(remote.get(), kNoAnswerError);
    EXPECT_TRUE(log.contains("GetMessage hello shell"));
}

TEST_F(AgentHelperRegistryTest, GoingAwayEndsConnectionsQuietly) {
    FakeHelper helper(bus.address(), "org.oriole.test.Echo");
    ASSERT_TRUE(registry->registerXPCConnectionWithKey("echo", "org.oriole.test.Echo"));
    helper.holding = true;
    registry->sendMessageWithXPCKey("echo", nullptr, recorder.reply(), recorder.drop());
    ASSERT_TRUE(runMainLoopUntil([&] { return helper.messages().size() == 1; }));
    // Destroying the registry while a call is held posts no notice and delivers no reply.
    registry.reset();
    EXPECT_TRUE(recorder.noticesSeen().empty());
    EXPECT_EQ(recorder.replyCount(), 0u);
}

// oriole.app's operations over the registry, called as the page calls them.
class AppAgentHelperTest : public AgentHelperRegistryTest {
  protected:
    // The base SetUp runs first, so the notice observers are in place. The app context is then
    // pointed at the fixture's registry, so the app's operations and the direct checks act on the
    // same entries.
    void SetUp() override {
        AgentHelperRegistryTest::SetUp();
        MainQueue::markMainThread();
        context = testAppContext(&desktop);
        context.agentHelpers = &*registry;
        app = bridge::App::initWithWebView(target, &host, context);
    }

    // Looks up the selector by its script name and invokes it with an empty call context. An
    // unknown name fails the expectation and yields a default Value.
    bridge::Value call(const std::string& scriptName, const bridge::Args& args = {}) {
        const auto selector = app->bridgeClass().selectorForScriptName(scriptName);
        EXPECT_TRUE(selector) << scriptName;
        bridge::CallContext callContext;
        return selector ? app->bridgeClass().invoke(*app, *selector, args, callContext)
                        : bridge::Value();
    }

    /// The one argument of each callback the page got.
    std::vector<json> callbacks() const {
        std::vector<json> arguments;
        for (const auto& script : target->scripts()) {
            EXPECT_TRUE(script.starts_with("done(")) << script;
            arguments.push_back(json::parse(script.substr(5, script.size() - 7)));
        }
        return arguments;
    }

    testing::FakeDesktop desktop;
    testing::FakeHost host;
    std::shared_ptr<testing::RecordingTarget> target = std::make_shared<testing::RecordingTarget>();
    AppContext context;
    std::shared_ptr<bridge::App> app;
};

TEST_F(AppAgentHelperTest, RegistrationNeedsAKeyAndAServiceName) {
    // The argument must be JSON text holding a non-empty string key and a valid well-known service
    // name. An already-parsed object and undefined are both refused, and only the first case
    // registers.
    const std::pair<bridge::Value, bool> cases[] = {
        {R"({"key":"a","id":"org.example.A"})", true},
        {R"({"key":"a","id":"org.example.Other"})", false},  // the key is in use
        {R"({"id":"org.example.A"})", false},
        {R"({"key":"","id":"org.example.A"})", false},
        {R"({"key":"b"})", false},
        {R"({"key":"b","id":""})", false},
        {R"({"key":["b"],"id":"org.example.A"})", false},
        {R"({"key":"b","id":{"x":1}})", false},
        {R"({"key":"b","id":":1.7"})", false},
        {"not json", false},
        {json::object({{"key", "b"}, {"id", "org.example.A"}}), false},  // not a JSON text
        {bridge::undefinedValue(), false},
    };
    for (const auto& [argument, registered] : cases)
        EXPECT_EQ(call("registerNewXPCService", {argument}), registered) << argument.dump();
    EXPECT_EQ(registry->getAllXPCKeys(), std::vector<std::string>{"a"});
    EXPECT_EQ(call("hasXPCService", {"a"}), true);
    EXPECT_EQ(call("hasXPCService", {"b"}), false);
    EXPECT_EQ(call("unRegisterXPCService", {"unknown"}), false);
    // A non-string key is answered false, not treated as a lookup.
    EXPECT_EQ(call("unRegisterXPCService", {json::array()}), false);
    EXPECT_EQ(call("unRegisterXPCService", {"a"}), true);
    EXPECT_EQ(call("hasXPCService", {"a"}), false);
}

TEST_F(AppAgentHelperTest, MessagesAnswerTheCallbackOrNobody) {
    FakeHelper helper(bus.address(), "org.oriole.test.Echo");
    ASSERT_EQ(call("registerNewXPCService", {R"({"key":"echo","id":"org.oriole.test.Echo"})"}),
              true);
    // An unregistered or missing key: nothing sent, no callback, even for a bad message.
    for (const char* argument : {R"({"callback":"done","xpc_key":"nobody","messageDic":{}})",
                                 R"({"callback":"done","messageDic":{}})",
                                 R"({"callback":"done","xpc_key":"nobody","messageDic":[1]})"})
        call("sendMessageToXPCService", {argument});
    call("sendMessageToXPCService",
         {R"({"callback":"done","xpc_key":"echo","messageDic":{"con_id":"forged","a":[1]}})"});
    // The 100 ms wait after the first callback shows that none of the earlier calls sends late.
    ASSERT_TRUE(runMainLoopUntil([&] { return target->count() == 1; }));
    runMainLoopFor(100);
    ASSERT_EQ(helper.messages().size(), 1u);
    EXPECT_EQ(json::parse(helper.messages()[0]), (json{{"con_id", "echo"}, {"a", {1}}}));
    EXPECT_EQ(
        callbacks(),
        (std::vector<json>{{{"success", true}, {"message", "echo:" + helper.messages()[0]}}}));

    // A message that is no object is reported to the callback and not sent.
    call("sendMessageToXPCService", {R"({"callback":"done","xpc_key":"echo","messageDic":"x"})"});
    ASSERT_TRUE(runMainLoopUntil([&] { return target->count() == 2; }));
    EXPECT_EQ(callbacks()[1]["success"], false);
    EXPECT_TRUE(callbacks()[1]["error"].is_string());
    EXPECT_EQ(helper.messages().size(), 1u);
}

TEST_F(AppAgentHelperTest, SuspendResumeAndInvalidateGoByKey) {
    FakeHelper helper(bus.address(), "org.oriole.test.Echo");
    ASSERT_EQ(call("registerNewXPCService", {R"({"key":"echo","id":"org.oriole.test.Echo"})"}),
              true);
    // The message sent while suspended has no messageDic. It is held for the 150 ms wait, and
    // resuming delivers it and runs its callback. Invalidating by key then posts the notice and
    // removes the service.
    call("suspendXPCService", {"echo"});
    call("sendMessageToXPCService", {R"({"callback":"done","xpc_key":"echo"})"});
    runMainLoopFor(150);
    EXPECT_TRUE(helper.messages().empty());
    call("resumeXPCService", {"echo"});
    ASSERT_TRUE(runMainLoopUntil([&] { return target->count() == 1; }));
    call("invalidateXPCService", {"echo"});
    ASSERT_TRUE(runMainLoopUntil([&] { return !recorder.noticesSeen().empty(); }));
    EXPECT_EQ(call("hasXPCService", {"echo"}), false);
}

}  // namespace
}  // namespace oriole::agent
