/*
 * Exercises the script bridge from both sides: the naming and description tables that BridgeClass
 * builds from operation rows, the failure answers those rows state, and BridgeServer answering
 * JSON requests for a registered page. The server fixture registers the probe and path member
 * factories, builds a WebViewDelegate over a fake desktop and registers it as page 7. Requests
 * then obtain the root, fetch members as $obj handles and call selectors on those handles. The
 * connection fixture adds a socket pair whose far end the server serves as page 7, so framing,
 * thread choice, bulk texts and foreign pages are checked over a real stream.
 */
#include "FakeDesktop.h"
#include "ScriptTestSupport.h"
#include "TestContext.h"
#include "bridge/BridgeMembers.h"
#include "bridge/BridgeObject.h"
#include "bridge/BridgeProbe.h"
#include "bridge/BridgeServer.h"
#include "bridge/Path.h"
#include "bridge/WebViewDelegate.h"

#include "core/script/BridgeProtocol.h"

#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace oriole::bridge {
namespace {

TEST(BridgeNaming, DefaultScriptNames) {
    // Each pair is a selector and the name a page sees: a colon becomes an underscore, a literal $
    // is doubled and an underscore turns into $_, so "__copy:with:" gives "$_$_copy_with_" and
    // "cost$:" gives "cost$$_".
    const std::pair<const char*, const char*> cases[] = {
        {"set_DragDropAllowCalculateFolderSize:", "set$_DragDropAllowCalculateFolderSize_"},
        {"printInfo", "printInfo"},
        {"setSelNameList:", "setSelNameList_"},
        {"a:b:c:", "a_b_c_"},
        {"cost$:", "cost$$_"},
        {"__copy:with:", "$_$_copy_with_"},
        {"", ""},
    };
    for (const auto& [selector, name] : cases) EXPECT_EQ(defaultScriptName(selector), name);
}

TEST(BridgeNaming, PathTableAndDefaults) {
    // describe() lists methods as [script name, selector] pairs; the map keys them by script name
    // so that renamed rows can be checked against the names they would get by default.
    const Value description = Path(Utils::sharedInstance()).bridgeClass().describe();
    std::map<std::string, std::string> byName;
    for (const auto& entry : description["methods"]) byName[entry[0]] = entry[1];
    EXPECT_EQ(byName["getNewTempFilePath"], "getATempFilePath:");
    EXPECT_EQ(byName["pathIsExist"], "checkPathisExists:");
    EXPECT_EQ(byName["homeDir"], "path_get_homeDir");
    EXPECT_EQ(byName["appDataHomeDir"], "getAppDataHomeDir");
    EXPECT_EQ(byName["getUpdateEnvString"], "update_env_string:");
    EXPECT_EQ(byName["printInfo"], "printInfo");
    EXPECT_EQ(byName["selNameList"], "selNameList");
    // A row with no stated name takes the default, so setSelNameList: is reached as
    // setSelNameList_.
    EXPECT_EQ(byName["setSelNameList_"], "setSelNameList:");
    // A renamed row is reachable only under its given name, not also under its default one.
    EXPECT_FALSE(byName.count("getATempFilePath_"));
    // Path declares no properties; everything it offers is reached through methods.
    EXPECT_TRUE(description["properties"].empty());
}

// Each failure answer an operation can state on its row, and the default.
class Failing : public BridgeObject {
  public:
    // The class is built once, on first use, inside a function-local static, so every Failing
    // instance shares the same rows.
    const BridgeClass& bridgeClass() const override {
        static BridgeClass& cls = []() -> BridgeClass& {
            static BridgeClass c("Failing");
            // The lambda is declared to return a string, so each row using it is an operation
            // whose answer is text and which always fails.
            const auto boom = []() -> std::string { throw std::runtime_error("boom"); };
            // The second argument is the name the failure log uses, which the test later finds as
            // "fallbackOp [Line ".
            c.op("fallback", boom).onFailure("empty", "fallbackOp");
            c.op("silent", boom).onFailureNoAnswer();
            // A ScriptError is handled like any other exception here; the row answers 0.
            c.op("refused", [] { throw ScriptError("refused here"); }).onFailure(0);
            // This row states no failure answer, so its exception is left to reach the caller.
            c.op("raises", boom);
            // A row that succeeds answers its own result; its stated failure answer is not used.
            c.op("fine", [] { return std::string("ok"); }).onFailure("empty");
            return c;
        }();
        return cls;
    }
};

// One LogCapture spans every call, so each contains() check also sees the lines of earlier calls
// and relies on the name logged by the call just made.
TEST(BridgeFailures, EachOperationAnswersItsStatedFailureAndLogsItsName) {
    Failing object;
    CallContext context;
    testing::LogCapture log;
    // invoke runs the named row with no arguments and either returns its answer or lets the
    // exception through.
    const auto run = [&](const char* selector) {
        return object.bridgeClass().invoke(object, selector, {}, context);
    };
    EXPECT_EQ(run("fallback"), "empty");
    EXPECT_TRUE(log.contains("fallbackOp [Line "));
    EXPECT_TRUE(log.contains("] error = boom"));
    // onFailureNoAnswer gives undefined rather than null, and because no name was given the log
    // uses the selector.
    EXPECT_TRUE(isUndefined(run("silent")));
    EXPECT_TRUE(log.contains("silent [Line "));
    EXPECT_EQ(run("refused"), 0);
    EXPECT_EQ(run("fine"), "ok");
    // Without a stated answer the failure goes to the page as a script exception.
    EXPECT_THROW(run("raises"), std::runtime_error);
}

// A class whose rows declare what a page sees, and one row that reads an undeclared key.
class Described : public BridgeObject {
  public:
    const BridgeClass& bridgeClass() const override {
        static BridgeClass& cls = []() -> BridgeClass& {
            static BridgeClass c("Described");
            // The handler takes Options, so the description shows one parameter of kind options
            // and a void result; the row's option and answer entries add what the handler's
            // signature cannot show.
            c.op("open:", [](const Options& options) { (void)options.text("title"); })
                .onFailureNoAnswer()
                .doc("Opens.")
                .option("callback", "callback", "receives the answer")
                .option("title", "string", "a title", "Untitled")
                .answer("success", "boolean");
            // A text and a number parameter with a double result; the row names only the first
            // parameter.
            c.op("size:of:", [](const std::string&, double) { return 1.5; }).params({"path"});
            c.op("names", [] { return Value::array(); }).returns("string[]");
            // Two bools and an optional string are described as flag, flag2 and "string | null".
            c.op("flags:", [](bool, bool) -> std::optional<std::string> { return std::nullopt; });
            // Reads "forgotten" without declaring it, which the audit in the next test reports.
            c.op("sloppy:", [](const Options& options) {
                 (void)options.text("declared");
                 (void)options.flag("forgotten", false);
             }).option("declared", "string", "");
            return c;
        }();
        return cls;
    }
};

// describeApi lists operations; the map keys each one by its script name.
TEST(BridgeDescription, ParametersAndResultsComeFromTheHandlerTheRestFromTheRow) {
    const Value api = Described().bridgeClass().describeApi();
    std::map<std::string, Value> ops;
    for (const auto& op : api["operations"]) ops[op["script"]] = op;
    EXPECT_EQ(ops["open_"]["params"], Value::parse(R"([{"name":"options","kind":"options"}])"));
    EXPECT_EQ(ops["open_"]["returns"], "void");
    EXPECT_EQ(ops["open_"]["onFailure"], "no answer");
    // Options keep the order the row gives them, so index 1 is the second option, title, with its
    // default.
    EXPECT_EQ(
        ops["open_"]["options"][1],
        Value::parse(R"({"key":"title","type":"string","doc":"a title","default":"Untitled"})"));
    EXPECT_EQ(ops["open_"]["answer"]["keys"][0]["key"], "success");
    // Names the row gives win; the rest come from the kind, numbered when a kind repeats.
    EXPECT_EQ(ops["size_of_"]["params"],
              Value::parse(R"([{"name":"path","kind":"text"},{"name":"value","kind":"number"}])"));
    // A double result is described as number.
    EXPECT_EQ(ops["size_of_"]["returns"], "number");
    EXPECT_EQ(ops["flags_"]["params"][1]["name"], "flag2");
    EXPECT_EQ(ops["flags_"]["returns"], "string | null");
    EXPECT_EQ(ops["names"]["returns"], "string[]");
}

TEST(BridgeDescription, TheAuditNamesKeysAnOperationReadsButDoesNotDeclare) {
    // Turns on the check of option reads against declared keys; each invoke after this logs when a
    // handler reads a key its row does not declare.
    BridgeClass::auditOptionReads();
    Described object;
    CallContext context;
    testing::LogCapture log;
    // One options argument holding both keys; only sloppy: reads forgotten.
    const Args options = {Value(R"({"title":"x","forgotten":true})")};
    object.bridgeClass().invoke(object, "open:", options, context);
    EXPECT_FALSE(log.contains("does not declare"));
    object.bridgeClass().invoke(object, "sloppy:", options, context);
    EXPECT_TRUE(log.contains(
        R"(Described sloppy: reads option "forgotten" that its table does not declare)"));
    // A read of a declared key adds no line.
    EXPECT_FALSE(log.contains(R"("declared")"));
}

TEST(BridgeDescription, TheWholeApiReachesEveryMemberAndTheClassesResultsReturn) {
    // The whole-bridge description lists classes, members and types; each member's class must be
    // among the described classes.
    const Value api = describeBridgeApi();
    std::set<std::string> classes;
    for (const auto& cls : api["classes"]) classes.insert(cls["name"]);
    for (const auto& member : api["members"]) {
        // WindowController members are not required to have a described class here.
        if (member["class"] == "WindowController") continue;
        EXPECT_TRUE(classes.count(member["class"])) << member.dump();
    }
    // Menu items are reached only as results of the menu's operations.
    EXPECT_TRUE(classes.count("MenuItemProxy"));
    // Record types that operations use are listed under types.
    EXPECT_TRUE(api["types"].contains("FileRecord"));
}

class BridgeServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The root's class is built once per process, with the members known by then.
        WebViewDelegate::setMemberFactory("probe", BridgeProbe::create);
        WebViewDelegate::setMemberFactory("path", Path::create);
        // The delegate gets an empty weak target and a null second argument; the tests use only
        // its members and the fake desktop behind the app context.
        delegate_ = std::make_shared<WebViewDelegate>(std::weak_ptr<ScriptTarget>(), nullptr,
                                                      testAppContext(&desktop_));
        // Page 7 is the id every request in these tests uses, and TearDown removes it again.
        server().registerPage(7, delegate_.get());
    }
    void TearDown() override { server().unregisterPage(7); }
    // BridgeServer::shared() is one process-wide server, which is why every registration made in
    // SetUp is undone in TearDown before the next test.
    static BridgeServer& server() { return BridgeServer::shared(); }
    // Sends the request as connection 7's and parses the JSON text of the answer.
    static Value ask(const Value& request) {
        return Value::parse(server().handle(7, request.dump()));
    }

    testing::FakeDesktop desktop_;
    std::shared_ptr<WebViewDelegate> delegate_;
};

TEST_F(BridgeServerTest, RootMembersAndCalls) {
    // A root request answers a handle object whose class is WebViewDelegate and whose $obj is used
    // for the later get and call requests.
    const Value root = ask({{"op", "root"}, {"page", 7}})["result"];
    ASSERT_EQ(root["class"], "WebViewDelegate");
    const Value probe = ask({{"op", "get"}, {"page", 7}, {"obj", root["$obj"]}, {"key", "probe"}});
    const auto id = probe["result"]["$obj"];
    // A call whose selector returns nothing answers an empty object, with no result key.
    EXPECT_EQ(
        ask({{"op", "call"}, {"page", 7}, {"obj", id}, {"sel", "noop"}, {"args", Value::array()}}),
        Value::object());
    // The argument mixes an array with a $date-tagged value, and echo must hand both back
    // unchanged.
    const Value args = Value::array({Value{{"a", {1, 2}}, {"d", {{"$date", 5}}}}});
    EXPECT_EQ(
        ask({{"op", "call"}, {"page", 7}, {"obj", id}, {"sel", "echo:"}, {"args", args}})["result"],
        args[0]);
    // The same object always has the same handle.
    EXPECT_EQ(ask({{"op", "get"}, {"page", 7}, {"obj", root["$obj"]}, {"key", "probe"}}), probe);
}

TEST_F(BridgeServerTest, FunctionsNobodyKeptAreReleased) {
    const Value root = ask({{"op", "root"}, {"page", 7}})["result"];
    const auto id = ask(
        {{"op", "get"}, {"page", 7}, {"obj", root["$obj"]}, {"key", "probe"}})["result"]["$obj"];
    // Two $fn tags, one of them nested in an array, reach echo as functions; since echo keeps
    // neither, the answer lists both ids under release so the page can drop them.
    const Value answer = ask({{"op", "call"},
                              {"page", 7},
                              {"obj", id},
                              {"sel", "echo:"},
                              {"args", {{{"f", {{"$fn", 11}}}, {"g", {{{"$fn", 12}}}}}}}});
    EXPECT_EQ(answer["release"], Value::array({11, 12}));
}

TEST_F(BridgeServerTest, BadRequestsAnswerErrors) {
    // Each text is malformed in its own way: not JSON, not an object, a class that is not
    // described, an op of the wrong type, a missing or wrongly typed page, an object id the page
    // never got, or an unknown op.
    const char* requests[] = {
        "not json",
        "[1]",
        R"({"op":"describe","class":"Nope"})",
        R"({"op":1})",
        R"({"op":null})",
        R"({"op":"call","obj":1,"sel":5})",
        R"({"op":"call","page":7})",
        R"({"op":"call","page":7,"obj":424242,"sel":"x"})",
        R"({"op":"call","page":"7"})",
        R"({"op":"frobnicate","page":7})",
    };
    // handle must answer every one of them with an error object rather than throwing.
    for (const char* request : requests) {
        const Value answer = Value::parse(server().handle(7, std::string(request)));
        EXPECT_TRUE(answer.contains("error")) << request;
    }
    // Nesting that would recurse through the copies of the arguments is refused up front.
    const std::string deep = R"({"op":"call","obj":1,"sel":"echo:","args":[)" +
                             std::string(20000, '[') + std::string(20000, ']') + "]}";
    // The text is valid JSON, 20000 arrays deep inside args, so only the depth limit can refuse
    // it, and it answers this exact message.
    EXPECT_EQ(Value::parse(server().handle(7, deep))["error"], "bridge request nested too deeply");
    // The page is the connection's: another page's id in the text changes nothing.
    EXPECT_TRUE(Value::parse(server().handle(99, std::string(R"({"op":"root","page":7})")))
                    .contains("error"));
    const Value root = ask({{"op", "root"}, {"page", 7}})["result"];
    // The root's member: selector is not exposed to pages, so calling it answers an error.
    const Value hidden =
        ask({{"op", "call"}, {"page", 7}, {"obj", root["$obj"]}, {"sel", "member:"}});
    EXPECT_TRUE(hidden.contains("error"));
}

// A connection the server serves as page 7's, driven from the test's end of a socket pair.
class BridgeConnectionTest : public BridgeServerTest {
  protected:
    // socketpair gives two connected stream ends; fds[1] goes to the server to serve as page 7,
    // and fds[0] stays with the test as peer_.
    void SetUp() override {
        BridgeServerTest::SetUp();
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        peer_ = fds[0];
        server().serve(fds[1], 7);
    }
    // Closing the test's end ends the stream the server reads; the base TearDown then unregisters
    // page 7.
    void TearDown() override {
        ::close(peer_);
        BridgeServerTest::TearDown();
    }
    // Sends one request and waits for its answer; `mainLoop` says whether the main loop runs
    // meanwhile. Answers null when nothing came within `waitSeconds` (a loaded machine is slow).
    Value exchange(const Value& request, bool mainLoop = true, int waitSeconds = 10) {
        // A failed send is recorded as a test failure, but the wait for an answer still happens.
        EXPECT_TRUE(sendFrame(peer_, request.dump()));
        return answer(mainLoop, waitSeconds);
    }
    Value answer(bool mainLoop = true, int waitSeconds = 10) {
        std::string text;
        // A timeout leaves the text empty and answers null; a failed frame read sets the text to
        // "closed", and that string is answered so tests can compare against it.
        if (!rawAnswer(text, mainLoop, waitSeconds)) return text.empty() ? Value() : "closed";
        return Value::parse(text);
    }
    // The answer's frame as it came; false with an empty text when nothing came in time.
    bool rawAnswer(std::string& text, bool mainLoop = true, int waitSeconds = 10) {
        // The deadline uses the monotonic clock, so changes to the wall clock neither shorten nor
        // stretch the wait.
        const gint64 deadline = g_get_monotonic_time() + waitSeconds * G_USEC_PER_SEC;
        while (g_get_monotonic_time() < deadline) {
            // Drains every pending main-loop event without blocking; operations that run on the
            // main thread answer from here.
            if (mainLoop)
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
            pollfd readable{peer_, POLLIN, 0};
            // A 1 ms poll keeps the loop turning between main-loop passes; once the socket is
            // readable, receiveFrame reads one frame, and a failed read counts as a closed stream.
            if (::poll(&readable, 1, 1) > 0) {
                if (receiveFrame(peer_, text)) return true;
                text = "closed";
                return false;
            }
        }
        text.clear();
        return false;
    }
    int peer_ = -1;
};

TEST_F(BridgeConnectionTest, RequestsActForTheConnectionsPageOnly) {
    // The request names page 99, but the connection belongs to page 7, so page 7's root is
    // answered.
    const Value answer = exchange({{"op", "root"}, {"page", 99}});
    ASSERT_FALSE(answer.contains("error")) << answer;
    EXPECT_EQ(answer["result"]["class"], "WebViewDelegate");
    // The members a page may keep come with the root; requestedWindow is not among them.
    EXPECT_TRUE(answer["members"].contains("path"));
    EXPECT_TRUE(answer["members"].contains("probe"));
    EXPECT_FALSE(answer["members"].contains("requestedWindow"));
    // A member handle taken from the root answer can be called directly; getFileName: answers the
    // last path component.
    const Value path = answer["members"]["path"];
    EXPECT_EQ(exchange({{"op", "call"},
                        {"page", 99},
                        {"obj", path["$obj"]},
                        {"sel", "getFileName:"},
                        {"args", {"a/b.txt"}}})["result"],
              "b.txt");
}

TEST_F(BridgeConnectionTest, ThreadSafeOperationsAnswerWithoutTheMainLoop) {
    // On a connection, a request may leave out page altogether.
    const Value members = exchange({{"op", "root"}})["members"];
    const Value path = members["path"], probe = members["probe"];
    // getFileName is answered on the connection's thread, echo only once the main loop runs.
    EXPECT_EQ(
        exchange(
            {{"op", "call"}, {"obj", path["$obj"]}, {"sel", "getFileName:"}, {"args", {"/x/y.z"}}},
            false)["result"],
        "y.z");
    // echo: needs the main loop, which this exchange does not run, so after 1 s it answers null;
    // the answer() below pumps the loop and receives the late reply.
    EXPECT_TRUE(
        exchange({{"op", "call"}, {"obj", probe["$obj"]}, {"sel", "echo:"}, {"args", {"late"}}},
                 false, 1)
            .is_null());
    EXPECT_EQ(answer()["result"], "late");
    // Answers come in the order of the requests, whichever thread gives them.
    for (int i = 0; i < 50; ++i) {
        // Every third request (i = 0, 3, 6, ...) goes to the main thread, and the rest are
        // answered on the connection's thread; for example i = 4 sends "d/4" and expects "4".
        const bool onMain = i % 3 == 0;
        const Value answer =
            onMain ? exchange(
                         {{"op", "call"}, {"obj", probe["$obj"]}, {"sel", "echo:"}, {"args", {i}}})
                   : exchange({{"op", "call"},
                               {"obj", path["$obj"]},
                               {"sel", "getFileName:"},
                               {"args", {"d/" + std::to_string(i)}}});
        EXPECT_EQ(answer["result"], onMain ? Value(i) : Value(std::to_string(i)));
    }
}

// A request with long texts after its JSON, as the web process sends it.
std::string bulkRequest(const Value& header, const std::vector<std::string>& texts) {
    // The frame is the header's JSON, one NUL byte, then each text as the length written by
    // appendLength followed by the text's bytes.
    std::string frame = header.dump();
    frame += '\0';
    for (const std::string& text : texts) {
        appendLength(frame, static_cast<std::uint32_t>(text.size()));
        frame += text;
    }
    return frame;
}

TEST_F(BridgeConnectionTest, LongTextsTravelAfterTheJsonBothWays) {
    const Value probe = exchange({{"op", "root"}})["members"]["probe"];
    const Value call = {{"op", "call"}, {"obj", probe["$obj"]}, {"sel", "echo:"}};
    using namespace std::string_literals;
    std::string text;
    while (text.size() < kBulkText) text += "a\0\xC3\xA9\xF0\x9F\x98\x80\"\\"s;

    // args holds null at position 0 and bulk [0] says the first trailing text fills it; since the
    // text is at least kBulkText long, echo answers it as a trailing text too, with bulkResult
    // true in the JSON.
    Value header = call;
    header["args"] = {nullptr};
    header["bulk"] = {0};
    ASSERT_TRUE(sendFrame(peer_, bulkRequest(header, {text})));
    std::string frame;
    ASSERT_TRUE(rawAnswer(frame));
    // splitBulk separates the answer's JSON from the text that follows it.
    const auto [json, bulk] = splitBulk(frame);
    EXPECT_EQ(Value::parse(json), Value({{"bulkResult", true}}));
    EXPECT_EQ(bulk, text);

    // Texts that do not fit what the JSON names make the request malformed; the connection
    // goes on answering.
    struct Case {
        const char* name;
        Value args, positions;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"position past the arguments", {nullptr}, {1}, {"x"}},
        {"position already holds a value", {"x"}, {0}, {"y"}},
        {"fewer texts than positions", {nullptr, nullptr}, {0, 1}, {"x"}},
        {"a text left over", {nullptr}, {0}, {"x", "y"}},
        {"not UTF-8", {nullptr}, {0}, {"\xC3\x28"}},
        {"no positions", {nullptr}, Value(), {"x"}},
    };
    // Each case sends one malformed bulk request, which must get an error answer without the
    // connection closing.
    for (const Case& c : cases) {
        Value bad = call;
        bad["args"] = c.args;
        // Only the last case leaves bulk out, so its trailing text has no position at all.
        if (!c.positions.is_null()) bad["bulk"] = c.positions;
        ASSERT_TRUE(sendFrame(peer_, bulkRequest(bad, c.texts)));
        EXPECT_TRUE(answer().contains("error")) << c.name;
    }
    // Dropping the last byte leaves the text shorter than its stated length.
    std::string cut = bulkRequest(header, {text});
    cut.resize(cut.size() - 1);
    ASSERT_TRUE(sendFrame(peer_, cut));
    EXPECT_TRUE(answer().contains("error")) << "cut short";
    // An ordinary call afterwards shows the connection is still served after every malformed
    // frame.
    EXPECT_EQ(exchange({{"op", "call"},
                        {"obj", probe["$obj"]},
                        {"sel", "echo:"},
                        {"args", {"still here"}}})["result"],
              "still here");
}

TEST_F(BridgeConnectionTest, APageShowingAForeignDocumentIsAnsweredNothing) {
    const Value members = exchange({{"op", "root"}})["members"];
    const Value getFileName = {{"op", "call"},
                               {"obj", members["path"]["$obj"]},
                               {"sel", "getFileName:"},
                               {"args", {"a/b"}}};
    const Value echo = {
        {"op", "call"}, {"obj", members["probe"]["$obj"]}, {"sel", "echo:"}, {"args", {1}}};
    server().setPageForeign(7, true);
    // Neither the connection's own thread nor the main thread answers it, nor gives a new root.
    for (const Value& request : {getFileName, echo, Value{{"op", "root"}}})
        EXPECT_EQ(exchange(request)["error"],
                  "this page is not one of the application's: it has no bridge")
            << request;
    // Clearing the mark brings back answers for the handles obtained before, so the page's objects
    // were kept while the page was foreign.
    server().setPageForeign(7, false);
    EXPECT_EQ(exchange(getFileName)["result"], "b");
    EXPECT_EQ(exchange(echo)["result"], 1);
}

TEST_F(BridgeConnectionTest, AssigningAMemberAnswersWhatNativeCodeHolds) {
    const Value root = exchange({{"op", "root"}});
    const Value id = root["result"]["$obj"];
    const Value path = root["members"]["path"];
    // A value that is not a native object changes nothing; a native object replaces the member.
    EXPECT_EQ(exchange({{"op", "set"}, {"obj", id}, {"key", "probe"}, {"value", 5}})["result"],
              root["members"]["probe"]);
    // Setting probe to the path handle makes path the member, and the answer is that handle.
    EXPECT_EQ(exchange({{"op", "set"}, {"obj", id}, {"key", "probe"}, {"value", path}})["result"],
              path);
    // Null clears the member and is answered as null.
    EXPECT_EQ(
        exchange({{"op", "set"}, {"obj", id}, {"key", "probe"}, {"value", nullptr}})["result"],
        nullptr);
}

TEST_F(BridgeConnectionTest, AMalformedFrameClosesOnlyThatConnection) {
    // These bytes are no valid frame; the server drops this connection, which the read on the
    // test's end sees as closed.
    const char huge[] = {'\xf0', '\xff', '\xff', '\xff', 'x', 'x'};
    ASSERT_EQ(::send(peer_, huge, sizeof huge, 0), ssize_t(sizeof huge));
    EXPECT_EQ(answer(), "closed");
}

}  // namespace
}  // namespace oriole::bridge
