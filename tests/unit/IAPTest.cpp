/*
 * Tests the IAP bridge object in two modes: local mode, where product counts live in one table in
 * the defaults store, and helper mode, where each operation goes to a store-simulating plug-in
 * copied into a test bundle. The fixture builds the object over a RecordingTarget that records
 * each script the object runs; callsOf parses those scripts back into their JSON arguments, so
 * page events and callbacks are checked as data. Calls go through the bridge class by script name,
 * as a page makes them. The mode comes from an environment variable that SetUp sets and TearDown
 * clears.
 */
#include "ScriptTestSupport.h"
#include "TestBundle.h"
#include "UtilsTestSupport.h"
#include "bridge/IAP.h"
#include "core/AppContext.h"
#include "core/plugins/PluginBundle.h"
#include "core/runtime/NotificationCenter.h"
#include "core/store/DefaultsStore.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace oriole::bridge {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The folder of built plug-in bundles, given by a preprocessor macro; the helper tests copy their
// bundles out of it.
const fs::path kBuiltPlugins = ORIOLE_PLUGINS_DIR;

// A purchase object over a defaults store and notification centre of its own, in the mode
// the test chooses through the environment switch.
class IAPTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = testing::makeScratchDir();
        // The switch is set explicitly to off rather than left unset, so a value already in the
        // process environment cannot put the local tests into helper mode.
        useHelperMode(false);
        remake();
    }
    void TearDown() override {
        // The object is released before the mode variable and the scratch folder go, so nothing it
        // holds outlives them.
        iap.reset();
        g_unsetenv(IAP::kHelperModeVariable);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void useHelperMode(bool helper) {
        g_setenv(IAP::kHelperModeVariable, helper ? "1" : "0", TRUE);
    }
    // A new object, as after a restart: only the defaults store carries over.
    void remake() {
        // The old object is released before its store is replaced, and the context is pointed at
        // the new store, because it holds a bare pointer that would otherwise dangle; the
        // notification centre is kept across remakes.
        iap.reset();
        store = std::make_unique<DefaultsStore>(root / "defaults.json");
        context.defaults = store.get();
        context.notifications = &center;
        iap = std::make_shared<IAP>(target, context);
    }

    // A selector missing for the name fails the test and answers a null Value; a null argument
    // means no argument at all, so methods that take none are called with an empty list.
    Value call(const std::string& scriptName, const Value& argument = Value()) {
        const auto selector = iap->bridgeClass().selectorForScriptName(scriptName);
        EXPECT_TRUE(selector) << scriptName;
        CallContext callContext;
        std::vector<Value> arguments;
        if (!argument.is_null()) arguments.push_back(argument);
        return selector ? iap->bridgeClass().invoke(*iap, *selector, arguments, callContext)
                        : Value();
    }
    // Options are passed as JSON text, the form in which a page hands an object over.
    Value callWith(const std::string& scriptName, const json& options) {
        return call(scriptName, options.dump());
    }

    // The arguments of every call of `name` so far, in order.
    std::vector<json> callsOf(const std::string& name) const {
        // A script counts only when it is exactly `name(...);`, and the slice keeps what lies
        // between, e.g. `onIAP({"a":1});` (15 characters) with "onIAP" gives substr(6, 15 - 5 - 3
        // = 7), which is `{"a":1}`.
        std::vector<json> answers;
        for (const auto& text : target->scripts())
            if (text.starts_with(name + "(") && text.ends_with(");"))
                answers.push_back(
                    json::parse(text.substr(name.size() + 1, text.size() - name.size() - 3)));
        return answers;
    }
    std::vector<json> events() const { return callsOf("onIAP"); }
    // A table never stored reads as null JSON, which the cases tell apart from an empty object (as
    // after resetAll).
    json storedTable() const { return store->get(IAP::kTableKey).value_or(json()); }

    fs::path root;
    std::shared_ptr<testing::RecordingTarget> target = std::make_shared<testing::RecordingTarget>();
    NotificationCenter center;
    std::unique_ptr<DefaultsStore> store;
    AppContext context;
    std::shared_ptr<IAP> iap;
};

// The shape of every event the object sends to the page-wide callback.
json event(const std::string& type, const json& info) {
    return {{"notifyType", type}, {"info", info}};
}

// The local edge cases: each a stored table to start from, calls in order, the answer of the
// last call, the events sent to the page-wide callback and the table stored afterwards.
struct LocalCase {
    const char* name;
    // Null means no table is written before the calls; an empty object means an empty table is
    // written.
    json storedBefore;
    std::vector<std::pair<std::string, Value>> calls;
    Value lastAnswer;
    std::vector<json> events;
    json storedAfter;
};

TEST_F(IAPTest, LocalModeCases) {
    // Two identifiers in one request, to check that prices come back in the order asked.
    const json p1Request = json{{"productIdentifiers", {"p1", "p2"}}}.dump();
    const std::vector<LocalCase> cases = {
        {"sub1Useable floors at 0 and stores 0",
         json::object(),
         {{"sub1Useable", "p1"}},
         0,
         {},
         {{"p1", 0}}},
        {"sub1Useable counts down from a stored count",
         {{"p1", 3}},
         {{"sub1Useable", "p1"}},
         2,
         {},
         {{"p1", 2}}},
        {"add1Useable on an absent product answers 1",
         json(),
         {{"add1Useable", "p1"}},
         1,
         {},
         {{"p1", 1}}},
        {"getUseableProductCount of an absent product is 0",
         {{"p2", 5}},
         {{"getUseableProductCount", "p1"}},
         0,
         {},
         {{"p2", 5}}},
        {"requestProducts prices each identifier $0.99, in order",
         json(),
         {{"requestProducts", p1Request}},
         undefinedValue(),
         {event("ProductRequested", {{{"productIdentifier", "p1"},
                                      {"description", "p1__description"},
                                      {"buyUrl", ""},
                                      {"price", "$0.99"}},
                                     {{"productIdentifier", "p2"},
                                      {"description", "p2__description"},
                                      {"buyUrl", ""},
                                      {"price", "$0.99"}}})},
         json()},
        {"requestProducts sends given products unchanged",
         json(),
         {{"requestProducts",
           json{{"productIdentifiers", {"p1"}}, {"products", json::array({json{{"id", 7}}, "x"})}}
               .dump()}},
         undefinedValue(),
         {event("ProductRequested", json::array({json{{"id", 7}}, "x"}))},
         json()},
        {"restoreIAP leaves out zero counts",
         {{"p1", 0}, {"p2", 4}, {"p3", 0}, {"p4", 1}},
         {{"restoreIAP", Value()}},
         undefinedValue(),
         {event("ProductsPaymentQueueRestoreCompleted",
                {{{"productIdentifier", "p2"}, {"quantity", 4}},
                 {{"productIdentifier", "p4"}, {"quantity", 1}}})},
         {{"p1", 0}, {"p2", 4}, {"p3", 0}, {"p4", 1}}},
        {"restoreIAP skips stored entries that are no count",
         {{"p1", "lots"}, {"p2", -3}, {"p3", 2}},
         {{"restoreIAP", Value()}},
         undefinedValue(),
         {event("ProductsPaymentQueueRestoreCompleted",
                {{{"productIdentifier", "p3"}, {"quantity", 2}}})},
         {{"p1", "lots"}, {"p2", -3}, {"p3", 2}}},
        {"setUseableProductCount stores the quantity (1 by default) and answers 0",
         json(),
         {{"setUseableProductCount", json{{"identifier", "p1"}, {"quantity", 9}}.dump()},
          {"setUseableProductCount", json{{"identifier", "p2"}}.dump()}},
         0,
         {},
         {{"p1", 9}, {"p2", 1}}},
        {"setUseableProductCount with a negative quantity stores nothing",
         {{"p1", 4}},
         {{"setUseableProductCount", json{{"identifier", "p1"}, {"quantity", -2}}.dump()}},
         0,
         {},
         {{"p1", 4}}},
        {"buyProduct with a negative quantity buys nothing",
         {{"p1", 4}},
         {{"buyProduct", json{{"identifier", "p1"}, {"quantity", -1}}.dump()}},
         undefinedValue(),
         {},
         {{"p1", 4}}},
        {"buyProduct without an identifier buys nothing",
         json(),
         {{"buyProduct", json{{"quantity", 2}}.dump()}, {"buyProduct", "not json"}},
         undefinedValue(),
         {},
         json()},
        {"buyProduct saturates at the largest exact count",
         {{"p1", IAP::kMaxCount - 1}},
         {{"buyProduct", json{{"identifier", "p1"}, {"quantity", 5}}.dump()}},
         undefinedValue(),
         {},  // checked as ProductPurchased below
         {{"p1", IAP::kMaxCount}}},
        {"resetAll empties the table",
         {{"p1", 4}},
         {{"resetAll", Value()}},
         undefinedValue(),
         {},
         json::object()},
        {"getPrice is empty in local mode", json(), {{"getPrice", "p1"}}, "", {}, json()},
        {"canMakePayments is true in local mode",
         json(),
         {{"canMakePayments", Value()}},
         true,
         {},
         json()},
    };
    // Each case starts from a fresh recording target and no defaults file; a starting table is
    // written and synchronized, then the object is made again so it reads the table from the file,
    // as on a real start.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        target = std::make_shared<testing::RecordingTarget>();
        fs::remove(root / "defaults.json");
        remake();
        if (!c.storedBefore.is_null()) {
            store->set(IAP::kTableKey, c.storedBefore);
            ASSERT_TRUE(store->synchronize());
            remake();
        }
        // Registered first in each case so that any events reach `onIAP`, where events() looks for
        // them.
        call("regeditIAPCallbackJs", "onIAP");
        Value answer;
        for (const auto& [name, argument] : c.calls) answer = call(name, argument);
        EXPECT_EQ(answer, c.lastAnswer);
        std::vector<json> sent = events();
        // Purchase events are dropped before comparing, since the completed ones carry generated
        // transaction identifiers and receipts; the next test checks their form.
        std::erase_if(sent, [](const json& e) {
            return e["notifyType"] == "ProductPurchased" ||
                   e["notifyType"] == "ProductCompletePurchased";
        });
        EXPECT_EQ(sent, c.events);
        EXPECT_EQ(storedTable(), c.storedAfter);
    }
}

// Each purchase sends ProductPurchased then ProductCompletePurchased, so two purchases give four
// events, and the quantity sent is the stored count after the purchase (1, then 2), not the amount
// bought.
TEST_F(IAPTest, TwoLocalPurchasesCountOneThenTwoInTheirEvents) {
    call("regeditIAPCallbackJs", "onIAP");
    callWith("buyProduct", {{"identifier", "p1"}});
    callWith("buyProduct", {{"identifier", "p1"}, {"callback", "unused"}});

    const auto sent = events();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], event("ProductPurchased", {{"productIdentifier", "p1"}, {"quantity", 1}}));
    EXPECT_EQ(sent[2], event("ProductPurchased", {{"productIdentifier", "p1"}, {"quantity", 2}}));
    for (const auto& completed : {sent[1], sent[3]}) {
        EXPECT_EQ(completed["notifyType"], "ProductCompletePurchased");
        EXPECT_EQ(completed["info"]["productIdentifier"], "p1");
        // Identifiers and receipts are matched by pattern, since only their form is fixed: a word
        // and an optionally negative number.
        EXPECT_TRUE(std::regex_match(completed["info"]["transactionId"].get<std::string>(),
                                     std::regex("transactionId-?[0-9]+")));
        EXPECT_TRUE(std::regex_match(completed["info"]["receipt"].get<std::string>(),
                                     std::regex("receipt-?[0-9]+")));
    }
    // A `callback` in the options of a local purchase is never called.
    EXPECT_TRUE(callsOf("unused").empty());
    EXPECT_EQ(call("getUseableProductCount", "p1"), 2);
    EXPECT_EQ(storedTable(), json({{"p1", 2}}));
}

TEST_F(IAPTest, QuantitiesAsTextAndWithoutACallbackStillCount) {
    callWith("buyProduct", {{"identifier", "p1"}, {"quantity", "3"}});
    // Without a page-wide callback, the recording target has no scripts at all, yet the count of 3
    // given as text is still stored.
    EXPECT_EQ(target->count(), 0u);  // no page-wide callback: no events
    EXPECT_EQ(call("getUseableProductCount", "p1"), 3);
}

TEST_F(IAPTest, AnEmptyCallbackNameKeepsThePreviousOne) {
    // The empty name is ignored, so restoreIAP still reports to `onIAP`; the later name "onOther"
    // then replaces it, leaving `onIAP` at one event.
    call("regeditIAPCallbackJs", "onIAP");
    call("regeditIAPCallbackJs", "");
    call("restoreIAP");
    EXPECT_EQ(events().size(), 1u);
    call("regeditIAPCallbackJs", "onOther");
    call("restoreIAP");
    EXPECT_EQ(events().size(), 1u);
    EXPECT_EQ(callsOf("onOther").size(), 1u);
}

TEST_F(IAPTest, CountsSurviveANewObjectAndEveryObjectCountsOnTheSameTable) {
    call("add1Useable", "p1");
    // Two objects over the same context write to the same stored table, so their additions
    // interleave: p1 twice through the fixture's object, p2 once through the other.
    auto other = std::make_shared<IAP>(target, context);  // another web view's object
    CallContext callContext;
    // Invoked by selector name directly rather than by script name, since `call` works only on the
    // fixture's object.
    other->bridgeClass().invoke(*other, "add1Useable:", {"p2"}, callContext);
    call("add1Useable", "p1");
    EXPECT_EQ(storedTable(), json({{"p1", 2}, {"p2", 1}}));
    other.reset();

    remake();  // a new store object reads the file again
    EXPECT_EQ(call("getUseableProductCount", "p1"), 2);
    EXPECT_EQ(call("getUseableProductCount", "p2"), 1);
}

TEST_F(IAPTest, ShowUseHelperStatesTheCallingOrder) {
    // The text is compared exactly, including the space before each line break and the missing
    // space after "Step1.".
    EXPECT_EQ(call("showUseHelper"),
              "Step1.regeditIAPCallbackJs \nStep2. regeditIAPBundle \nStep3. canMakePayments \n"
              "Step4. startIAPService \nStep5. requestProducts \nStep6. buyProduct \n");
    // This method exists under that name but is not reachable from scripts.
    EXPECT_FALSE(iap->bridgeClass().selectorForScriptName("reInitUserDefaults"));
}

TEST_F(IAPTest, NotificationsWithTextAreForwardedFromAnyThreadAndOthersAreNot) {
    // The post made before any callback is never replayed; later only the post with a text object
    // and a purchase-event name reaches the page.
    center.post("ProductsLoaded", "[1]");  // before a callback is set: lost
    call("regeditIAPCallbackJs", "onIAP");
    center.post("ProductsLoaded", json::object());
    center.post("SomethingElse", "x");
    // Joined before waiting, so the post has been made before the main loop runs; it reaches the
    // page only through the main loop, hence runMainLoopUntil.
    std::thread([this] { center.post("ProductBuyFailed", "from a thread"); }).join();
    ASSERT_TRUE(testing::runMainLoopUntil([&] { return !events().empty(); }));
    EXPECT_EQ(events(), std::vector<json>{event("ProductBuyFailed", "from a thread")});
}

TEST_F(IAPTest, NoEventReachesThePageAfterTheObjectHasGone) {
    call("regeditIAPCallbackJs", "onIAP");
    // The object is released before the post, and the main loop is run for a while afterwards so
    // that any queued delivery would have had its chance to arrive.
    iap.reset();
    center.post("ProductsLoaded", "[]");
    testing::runMainLoopFor(20);
    EXPECT_TRUE(events().empty());
}

// Helper mode, with the store-simulating helper copied into a test bundle.
class IAPHelperTest : public IAPTest {
  protected:
    // The plug-ins must be copied into the bundle, and the context pointed at the main bundle,
    // before helper mode is switched on and the object remade, so the new object is built with the
    // bundle already in place; the page-wide callback is then registered.
    void SetUp() override {
        IAPTest::SetUp();
        bundle = std::make_unique<testing::TestBundle>();
        plugIns = bundle->path() / "Contents" / "PlugIns";
        fs::create_directories(plugIns);
        // A working helper, a bundle that is no plug-in, and a plug-in without the helper class,
        // which give the two registration errors below.
        for (const char* name : {"IAPStore", "NotAPlugin", "Probe"})
            fs::copy(kBuiltPlugins / (std::string(name) + ".bundle"),
                     plugIns / (std::string(name) + ".bundle"), fs::copy_options::recursive);
        context.bundle = &Bundle::main();
        useHelperMode(true);
        remake();
        call("regeditIAPCallbackJs", "onIAP");
    }
    void TearDown() override {
        // The base TearDown releases the object before the test bundle it loaded from is released.
        IAPTest::TearDown();
        bundle.reset();
    }
    // Registration reports through its own callback; the answer is the last `onReg` call, or null
    // JSON when there was none.
    json registerHelper(const std::string& path) {
        callWith("regeditIAPCore", {{"path", path}, {"callback", "onReg"}});
        const auto answers = callsOf("onReg");
        return answers.empty() ? json() : answers.back();
    }
    std::string helperPath(const char* name) const {
        return (plugIns / (std::string(name) + ".bundle")).string();
    }

    std::unique_ptr<testing::TestBundle> bundle;
    fs::path plugIns;
};

TEST_F(IAPHelperTest, BundlesThatAreNoHelperAreReportedByTheTwoErrors) {
    const json cantFind = {{"success", false}, {"error", "can't find this bundle!"}};
    const json cantLoad = {{"success", false}, {"error", "can't load this bundle!"}};
    EXPECT_EQ(registerHelper((plugIns / "Missing.bundle").string()), cantFind);
    EXPECT_EQ(registerHelper(""), cantFind);
    // Outside the application bundle: never loaded.
    fs::copy(kBuiltPlugins / "IAPStore.bundle", root / "IAPStore.bundle",
             fs::copy_options::recursive);
    EXPECT_EQ(registerHelper((root / "IAPStore.bundle").string()), cantFind);
    EXPECT_EQ(registerHelper(helperPath("NotAPlugin")), cantLoad);
    EXPECT_EQ(registerHelper(helperPath("Probe")), cantLoad);  // a plug-in without the class
    // With every registration failed, helper mode has no helper: payments are off, a purchase
    // reports failure through its callback, and counts stay at 0.
    EXPECT_EQ(call("canMakePayments"), false);
    callWith("buyProduct", {{"identifier", "p1"}, {"callback", "onBuy"}});
    ASSERT_EQ(callsOf("onBuy").size(), 1u);
    EXPECT_EQ(callsOf("onBuy")[0]["success"], false);
    EXPECT_EQ(call("getUseableProductCount", "p1"), 0);
}

TEST_F(IAPHelperTest, EveryOperationGoesToTheHelperAndItsEventsArriveFromItsThreads) {
    ASSERT_EQ(registerHelper(helperPath("IAPStore")), json({{"success", true}}));
    std::string why;
    // The helper bundle is also loaded directly, to ask its class for the data file it keeps,
    // which lies in the home folder.
    const auto helper = PluginBundle::bundleWithPath(helperPath("IAPStore"),
                                                     (bundle->path() / "Contents").string(), why);
    ASSERT_TRUE(helper) << why;
    EXPECT_EQ(helper->classNamed("InAppIAPHelper")->runWithArgv(R"({"call":"dataFilePath"})"),
              json(std::string(g_get_home_dir()) + "/app_iap.plist"));

    EXPECT_EQ(call("canMakePayments"), true);
    call("startIAPService");
    EXPECT_EQ(call("getPrice", "p1"), "$1.99");
    // In helper mode, setting a count answers the new count (5), where local mode answers 0; the
    // next calls then count on from it.
    EXPECT_EQ(callWith("setUseableProductCount", {{"identifier", "p1"}, {"quantity", 5}}), 5);
    EXPECT_EQ(call("add1Useable", "p1"), 6);
    EXPECT_EQ(call("sub1Useable", "p1"), 5);
    EXPECT_EQ(call("getUseableProductCount", "p1"), 5);
    // Helper counts never reach the local table, which stays unstored.
    EXPECT_EQ(storedTable(), json());  // the local table is not touched

    callWith("buyProduct", {{"identifier", "p1"}, {"quantity", 2}, {"callback", "onBuy"}});
    const json bought = {{"success", true}, {"type", "buyProduct"}};
    // The purchase callback is answered at once, while ProductPurchased arrives later from the
    // helper's thread through the main loop, with quantity 7 (5 + 2) and its info as JSON text
    // rather than an object.
    EXPECT_EQ(callsOf("onBuy"), std::vector<json>{bought});
    ASSERT_TRUE(testing::runMainLoopUntil([&] { return events().size() == 1; }));
    EXPECT_EQ(events()[0], event("ProductPurchased", R"({"productIdentifier":"p1","quantity":7})"));

    // Counts every post of this other notification name during the requests that follow; it must
    // stay 0.
    std::atomic<int> foreign = 0;
    const auto token =
        center.addObserver("KLX_NOTICE_APP_TERMINATE", [&](const Notification&) { ++foreign; });
    // The identifiers "object" and "foreign" are sent alongside p2, which is asked for twice.
    callWith("requestProducts",
             {{"productIdentifiers", {"object", "foreign", "p2", "p2"}}, {"callback", "onReq"}});
    const json requested = {{"success", true}, {"type", "requestProducts"}};
    EXPECT_EQ(callsOf("onReq"), std::vector<json>{requested});
    call("restoreIAP");
    // After the three expected events arrive, the loop runs a little longer so that any late
    // report would still show up in the count.
    ASSERT_TRUE(testing::runMainLoopUntil([&] { return events().size() == 3; }));
    testing::runMainLoopFor(50);
    // The reports whose object is no text, or whose name is no purchase event, were dropped.
    EXPECT_EQ(events().size(), 3u);
    EXPECT_EQ(foreign, 0);
    center.removeObserver(token);
    std::size_t loaded = 0;  // products in ProductsLoaded: each identifier once
    for (const auto& e : events())
        if (e["notifyType"] == "ProductsLoaded")
            loaded = json::parse(e["info"].get<std::string>()).size();
    // Three products: "object", "foreign" and p2 once, although p2 was asked for twice.
    EXPECT_EQ(loaded, 3u);
}

TEST_F(IAPHelperTest, AHelperThatRaisesEndsTheOperationQuietly) {
    ASSERT_EQ(registerHelper(helperPath("IAPStore")), json({{"success", true}}));
    // For the identifier "raise", each operation ends without an answer: an empty price, a count
    // of 0, and neither the purchase nor the request callback is called.
    EXPECT_EQ(call("getPrice", "raise"), "");
    EXPECT_EQ(call("add1Useable", "raise"), 0);
    callWith("buyProduct", {{"identifier", "raise"}, {"callback", "onBuy"}});
    callWith("requestProducts", {{"productIdentifiers", {"raise"}}, {"callback", "onReq"}});
    EXPECT_TRUE(callsOf("onBuy").empty());
    EXPECT_TRUE(callsOf("onReq").empty());
}

}  // namespace
}  // namespace oriole::bridge
