/*
 * Backs the page's purchase object in two modes, chosen on every call by helperMode. With a
 * helper, operations go as JSON calls to a plug-in class loaded from the application bundle. Its
 * reports come back through a delegate, are posted as notifications, and reach the page's named
 * callback. Without a helper, usable counts live in a table in the defaults store and purchase
 * events are made here. Events is the state shared by the object, its observers and the helper
 * delegate. Events reach the page only after regeditIAPCallbackJs names a callback, and helper
 * operations need regeditIAPBundle first.
 */
#include "bridge/IAP.h"

#include "bridge/WebViewDelegate.h"
#include "core/AppContext.h"
#include "core/config/Bundle.h"
#include "core/plugins/PluginBundle.h"
#include "core/runtime/Log.h"
#include "core/runtime/Sandbox.h"
#include "core/script/Reply.h"
#include "core/store/DefaultsStore.h"

#include <glib.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <random>
#include <set>

namespace oriole::bridge {
namespace {

using nlohmann::json;

constexpr const char* kHelperClassName = "InAppIAPHelper";
constexpr const char* kCantFindBundle = "can't find this bundle!";
constexpr const char* kCantLoadBundle = "can't load this bundle!";
constexpr const char* kNoHelper = "no purchase helper: call regeditIAPCore first";
constexpr const char* kDataFileName = "/app_iap.plist";

// A count as the table keeps it: a whole number from 0 to kMaxCount; none for anything else.
std::optional<std::uint64_t> countValue(const json& value) {
    // Unsigned JSON numbers are capped at kMaxCount rather than refused.
    if (value.is_number_unsigned()) return std::min(value.get<std::uint64_t>(), IAP::kMaxCount);
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        return n < 0 ? std::nullopt : std::optional<std::uint64_t>(n);
    }
    if (value.is_number_float()) {
        const double n = std::trunc(value.get<double>());
        // Written as !(n >= 0) so that NaN is refused too; -0.5 truncates to -0, which passes and
        // becomes 0, and 3.9 becomes 3.
        if (!(n >= 0)) return std::nullopt;
        return n >= double(IAP::kMaxCount) ? IAP::kMaxCount : static_cast<std::uint64_t>(n);
    }
    return std::nullopt;
}

// The `quantity` option: 1 when absent or null; a number or numeric text read as a whole
// number; none when it is negative or no number at all.
std::optional<std::uint64_t> quantityOption(const Options& options) {
    const json* given = options.find("quantity");
    if (!given || given->is_null()) return 1;
    if (given->is_string()) {
        const std::string& text = given->get_ref<const std::string&>();
        char* end = nullptr;
        const double n = std::strtod(text.c_str(), &end);
        // strtod stops at the first character that is not part of a number, so "2.7 items" reads
        // as 2.7 and then truncates to 2. "abc" consumes nothing and gives none, and "inf" is
        // refused as not finite.
        if (end == text.c_str() || !std::isfinite(n)) return std::nullopt;
        return countValue(json(n));
    }
    // A boolean is read as a quantity of 1 or 0 rather than refused.
    if (given->is_boolean()) return given->get<bool>() ? 1 : 0;
    return countValue(*given);
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    // Capping a at kMaxCount keeps the subtraction from wrapping. With a = kMaxCount - 1 and b =
    // 5, b exceeds the room of 1 and the sum saturates at kMaxCount; 3 + 4 gives 7.
    return b > IAP::kMaxCount - std::min(a, IAP::kMaxCount) ? IAP::kMaxCount : a + b;
}

// "%d" of a random number, as the local transaction and receipt texts carry.
std::string randomNumberText() {
    // The engine is shared by the whole process and mt19937 is not thread-safe, so each draw holds
    // the mutex.
    static std::mutex mutex;
    static std::mt19937 engine{std::random_device{}()};
    std::lock_guard lock(mutex);
    // The 32-bit draw is cast to a signed int, so the text can carry a minus sign, as %d of the
    // same bits would.
    return std::to_string(static_cast<std::int32_t>(engine()));
}

bool isEventName(const std::string& name) {
    for (const auto& event : IAP::eventNames())
        if (event == name) return true;
    return false;
}

}  // namespace

// What the page-wide callback is, shared with the notification observers (which may run on
// any thread, and once more after the object has gone) and with the helper's delegate.
struct IAP::Events {
    // Held weakly so that events never keep the web view alive; Reply is given this weak
    // reference.
    std::weak_ptr<ScriptTarget> webView;
    // The constructor sets this to the object's notification center; while it is null, helper
    // reports are dropped.
    NotificationCenter* center = nullptr;
    mutable std::mutex mutex;
    std::string jsCallback;

    void setCallback(const std::string& name) {
        std::lock_guard lock(mutex);
        jsCallback = name;
    }
    bool hasCallback() const {
        std::lock_guard lock(mutex);
        return !jsCallback.empty();
    }
    // Calls `jsCallback` with the event; nothing while it is unset.
    void send(const std::string& notifyType, const json& info) const {
        // The name is copied under the lock and sent after the lock is released, so the mutex is
        // never held while the page is called and setCallback can run meanwhile.
        std::string name;
        {
            std::lock_guard lock(mutex);
            name = jsCallback;
        }
        if (name.empty()) return;
        Reply(webView, name).send({{"notifyType", notifyType}, {"info", info}});
    }
};

namespace {

// The delegate handed to the purchase helper: a report (`callback` = the event name,
// `infoJson` = the notification's object) is posted as that notification, from whatever
// thread the helper reports on. Handles live for the life of the process, as plug-ins keep
// them; a report after the object has gone, or under a name that is no purchase event, is
// dropped.
struct HelperDelegate {
    // abi is what the helper receives; its host pointer leads back to this record, whose weak
    // events reference is checked on every report.
    OrioleDelegate abi{};
    std::weak_ptr<IAP::Events> events;
};

void postHelperReport(const OrioleDelegate* delegate, const char*, const char* infoJson,
                      const char* callback) {
    try {
        // makeHelperDelegate set host to this HelperDelegate itself, so the cast recovers it.
        const auto* handle = static_cast<const HelperDelegate*>(delegate->host);
        const auto events = handle->events.lock();
        if (!events || !events->center || !callback || !isEventName(callback)) return;
        // Only a report whose infoJson parses to a JSON string reaches the page, because the
        // constructor's observers forward text objects only. A null infoJson posts null and is not
        // forwarded.
        json object = infoJson ? json::parse(infoJson) : json();
        events->center->post(callback, std::move(object));
    } catch (const std::exception& e) {
        log::error("IAP helper report [Line {}] error = {}", __LINE__, e.what());
    }
}

const OrioleDelegate* makeHelperDelegate(std::weak_ptr<IAP::Events> events) {
    static std::mutex mutex;
    // The deque is allocated once and never freed, and emplace_back on a deque leaves earlier
    // elements in place. Every abi pointer already handed to a helper therefore stays valid as
    // more are made.
    static auto* handles = new std::deque<HelperDelegate>();
    std::lock_guard lock(mutex);
    HelperDelegate& handle = handles->emplace_back();
    handle.events = std::move(events);
    handle.abi.didPassBackInfo = &postHelperReport;
    handle.abi.host = &handle;
    return &handle.abi;
}

}  // namespace

const std::vector<std::string>& IAP::eventNames() {
    // Each name here gets an observer in the constructor and passes isEventName; a report under
    // any other name never reaches the page.
    static const std::vector<std::string> names = {
        "ProductsLoaded",
        "ProductBuyFailed",
        "ProductPurchased",
        "ProductPurchaseFailed",
        "ProductPurchaseFailedDetail",
        "ProductRequested",
        "ProductCompletePurchased",
        "ProductsPaymentQueueRestoreCompleted",
        "ProductsPaymentRestoreCompletedTransactionsFailed",
        "ProductsPaymentRemovedTransactions",
        "ProductsPaymentUpdatedDownloads",
    };
    return names;
}

std::shared_ptr<BridgeObject> IAP::create(WebViewDelegate& root) {
    const AppContext& app = root.app();
    // Without a defaults store or a notification center no object is made, since local counts and
    // event delivery need both.
    if (!app.defaults || !app.notifications) return nullptr;
    return std::make_shared<IAP>(root.webView(), app);
}

IAP::IAP(std::weak_ptr<ScriptTarget> webView, const AppContext& app)
    : webView_(std::move(webView)),
      defaults_(*app.defaults),
      notifications_(*app.notifications),
      bundle_(app.bundle),
      events_(std::make_shared<Events>()) {
    // Events gets the same weak web view and a pointer to notifications_, which postHelperReport
    // posts to.
    events_->webView = webView_;
    events_->center = &notifications_;
    // Only text objects are the helper's events; anything else posted under these names is not.
    for (const auto& name : eventNames()) {
        observers_.push_back(
            notifications_.addObserver(name, [events = events_](const Notification& notification) {
                // Observers capture the shared Events rather than this object, so one that fires
                // late still finds live state; non-text objects posted under a purchase name are
                // ignored.
                if (notification.object.is_string())
                    events->send(notification.name, notification.object);
            }));
    }
}

IAP::~IAP() {
    // Each token from addObserver is removed, so the center stops calling these observers.
    for (const auto token : observers_) notifications_.removeObserver(token);
}

const BridgeClass& IAP::bridgeClass() const {
    return scriptClass();
}

const BridgeClass& IAP::scriptClass() {
    static BridgeClass& cls = []() -> BridgeClass& {
        static BridgeClass c("IAP");
        // names maps each native selector to its script name. Two of them differ:
        // regeditIAPBundle: becomes regeditIAPCore and reInitUserDefaults becomes resetAll, the
        // names their failure rows below also carry.
        c.names({
            {"regeditIAPBundle:", "regeditIAPCore"},
            {"regeditIAPCallbackJs:", "regeditIAPCallbackJs"},
            {"canMakePayments", "canMakePayments"},
            {"startIAPService", "startIAPService"},
            {"requestProducts:", "requestProducts"},
            {"buyProduct:", "buyProduct"},
            {"getUseableProductCount:", "getUseableProductCount"},
            {"add1Useable:", "add1Useable"},
            {"sub1Useable:", "sub1Useable"},
            {"restoreIAP", "restoreIAP"},
            {"getPrice:", "getPrice"},
            {"setUseableProductCount:", "setUseableProductCount"},
            {"reInitUserDefaults", "resetAll"},
        });
        // With a purchase helper (sandboxed, or as ORIOLE_IAP_HELPER chooses) operations go to
        // it; without one, counts live in the user's defaults and events are made here.
        c.op("regeditIAPBundle:", &IAP::regeditIAPBundle)
            .onFailureNoAnswer("regeditIAPCore")
            .doc(
                "Loads the purchase helper from a plug-in bundle of the application (with a "
                "helper only); the callback hears whether it is ready.")
            .option("callback", "callback", "receives the answer")
            .option("path", "string", "the helper's plug-in bundle, inside the application")
            .answer("success", "boolean", "whether the helper is ready (always, without one)")
            .answer("error", "string", "why the bundle could not be used");
        c.op("regeditIAPCallbackJs:", &IAP::regeditIAPCallbackJs)
            .onFailureNoAnswer()
            .doc(
                "Names the global function that receives every purchase event; the empty text "
                "keeps the one named before.")
            .params({"callbackName"})
            .answer("notifyType", "string",
                    "the event: ProductsLoaded, ProductRequested, ProductPurchased, "
                    "ProductCompletePurchased, ProductsPaymentQueueRestoreCompleted and others")
            .answer("info", "unknown", "the event's record, as the helper or this shell made it")
            .answersRepeatedly();
        c.op("canMakePayments", &IAP::canMakePayments)
            .onFailure(false)
            .doc("Answers whether purchases can be made (always true without a helper).");
        c.op("startIAPService", &IAP::startIAPService)
            .onFailureNoAnswer()
            .doc("Starts the helper's purchase service (nothing to start without a helper).");
        c.op("requestProducts:", &IAP::requestProducts)
            .onFailureNoAnswer()
            .doc(
                "Asks for the products' details, which arrive as a ProductRequested event; with "
                "a helper the callback hears whether the request went out.")
            .option("callback", "callback", "receives the answer (with a helper only)")
            .option("productIdentifiers", "string | string[]", "the products asked for")
            .option("products", "unknown[]",
                    "without a helper: the event's records, sent as given when not empty")
            .answer("success", "boolean", "whether the helper took the request")
            .answer("type", "'requestProducts'", "the operation answering")
            .answer("error", "string", "why the request did not go out");
        c.op("buyProduct:", &IAP::buyProduct)
            .onFailureNoAnswer()
            .doc(
                "Buys a quantity of a product: with a helper the callback hears whether the "
                "purchase started; without one the count grows and purchase events follow.")
            .option("callback", "callback", "receives the answer (with a helper only)")
            .option("identifier", "string", "the product")
            .option("quantity", "number | string", "how many to buy", 1)
            .answer("success", "boolean", "whether the helper took the purchase")
            .answer("type", "'buyProduct'", "the operation answering")
            .answer("error", "string", "why the purchase did not start");
        c.op("getUseableProductCount:", &IAP::getUseableProductCount)
            .onFailure(0)
            .doc("Answers how many of the product are left to use.")
            .params({"identifier"});
        c.op("add1Useable:", &IAP::add1Useable)
            .onFailure(0)
            .doc("Adds one to the product's usable count and answers the new count.")
            .params({"identifier"});
        c.op("sub1Useable:", &IAP::sub1Useable)
            .onFailure(0)
            .doc(
                "Takes one from the product's usable count (not below 0) and answers the new "
                "count.")
            .params({"identifier"});
        c.op("restoreIAP", &IAP::restoreIAP)
            .onFailureNoAnswer()
            .doc(
                "Restores earlier purchases; they arrive as a "
                "ProductsPaymentQueueRestoreCompleted event.");
        c.op("getPrice:", &IAP::getPrice)
            .onFailure("")
            .doc("Answers the product's price as the helper gives it; empty without a helper.")
            .params({"identifier"});
        c.op("setUseableProductCount:", &IAP::setUseableProductCount)
            .onFailure(0)
            .doc(
                "Sets the product's usable count; answers the helper's new count, or 0 without "
                "a helper.")
            .option("identifier", "string", "the product")
            .option("quantity", "number | string", "the new count", 1);
        c.op("reInitUserDefaults", &IAP::reInitUserDefaults)
            .onFailureNoAnswer("resetAll")
            .doc("Empties the stored table of usable counts.");
        // showUseHelper is static, so it is registered through a lambda that ignores the object;
        // it has no entry in the names table above.
        c.op("showUseHelper", [](IAP&) {
             return IAP::showUseHelper();
         }).doc("Answers a text listing the steps of a purchase, in order.");
        return c;
    }();
    return cls;
}

bool IAP::helperMode() {
    // A non-empty variable decides: "0" turns helper mode off and any other text turns it on. When
    // unset or empty, the mode follows whether the sandbox is enabled. Because it is read on every
    // call, the mode can differ between operations.
    const char* choice = g_getenv(kHelperModeVariable);
    if (choice && *choice) return g_strcmp0(choice, "0") != 0;
    return sandboxEnabled();
}

std::string IAP::showUseHelper() {
    return "Step1.regeditIAPCallbackJs \nStep2. regeditIAPBundle \nStep3. canMakePayments "
           "\nStep4. startIAPService \nStep5. requestProducts \nStep6. buyProduct \n";
}

// ---- the quantity table (local mode) ----

// The table as the defaults store holds it now, so that every bridge object (one per web
// view) counts on the same table. Entries that are no count are left out.
IAP::Table IAP::loadTable() const {
    Table table = Table::object();
    const auto stored = defaults_.get(kTableKey);
    // A missing entry, or one that is not an object, reads as an empty table rather than an error.
    if (!stored || !stored->is_object()) return table;
    for (const auto& [identifier, value] : stored->items())
        if (const auto count = countValue(value)) table[identifier] = *count;
    return table;
}

void IAP::saveTable(const Table& table) {
    defaults_.set(kTableKey, table);
    // A failed synchronize is only logged; callers still answer the count they meant to store.
    if (!defaults_.synchronize())
        log::error("IAP [Line {}] the quantity table was not saved", __LINE__);
}

std::uint64_t IAP::storeCount(const std::string& identifier, std::uint64_t count) {
    // The whole table is read, changed and written back, so counts of other products stored before
    // this load are kept.
    Table table = loadTable();
    table[identifier] = count;
    saveTable(table);
    return count;
}

// ---- helper mode ----

std::optional<json> IAP::callHelper(const std::string& call, json arguments) {
    // Having no helper gives none, just as a raise does, so callers cannot tell the two apart.
    if (!InAppIAPHelper) return std::nullopt;
    try {
        // A helper that answers nothing answers null: only a raise (or no helper) is none.
        return InAppIAPHelper->runWithArgv(json{{"call", call}, {"arguments", arguments}}.dump())
            .value_or(json());
    } catch (const PluginRaised& raised) {
        // Only PluginRaised is caught here; it is logged with the call and the exception's name,
        // and none is answered.
        log::warn("IAP {} [Line {}] the purchase helper raised {}: {}", call, __LINE__,
                  raised.name(), raised.what());
    }
    return std::nullopt;
}

std::uint64_t IAP::helperCount(const std::string& call, json arguments) {
    const auto answer = callHelper(call, std::move(arguments));
    // Any answer that is not a count, including null or a failed call, counts as 0.
    return answer ? countValue(*answer).value_or(0) : 0;
}

// ---- operations ----

void IAP::regeditIAPBundle(const Options& options) {
    json result = {{"success", false}};
    const Reply reply(webView_, options.text("callback").value_or(""));
    // Without helper mode there is nothing to load, so the page hears success at once.
    if (!helperMode()) {
        result["success"] = true;
        reply.send(result);
        return;
    }
    const std::string path = options.text("path").value_or("");
    // Helpers load only from the application's own bundle, as execTask's plug-ins do: the
    // page names the path, and code from anywhere else would run with the shell's powers.
    const std::string contents = bundle_ ? (bundle_->path() / "Contents").string() : "";
    std::string why;
    // why receives the reason from bundleWithPath and is logged when no bundle comes back.
    auto bundle = contents.empty() ? nullptr : PluginBundle::bundleWithPath(path, contents, why);
    if (!bundle) {
        log::info("regeditIAPCore [Line {}] no helper bundle at {}: {}", __LINE__, path, why);
        result["error"] = kCantFindBundle;
        reply.send(result);
        return;
    }
    std::optional<PluginClass> helper;
    try {
        // A PluginError while looking up the class is logged and treated like a missing class, so
        // the page hears kCantLoadBundle.
        helper = bundle->classNamed(kHelperClassName);
    } catch (const PluginError& e) {
        log::error("regeditIAPCore [Line {}] error = {}", __LINE__, e.what());
    }
    if (!helper) {
        result["error"] = kCantLoadBundle;
        reply.send(result);
        return;
    }
    // A helper that raises while it is set up is not kept, and the call ends without an answer.
    IAPBundle = std::move(bundle);
    InAppIAPHelper = std::make_unique<PluginClass>(std::move(*helper));
    bool ready = false;
    try {
        // The delegate is set first, then the bundle path. ready needs both helper calls to come
        // back; an answer of null still counts, since only none fails the &&.
        InAppIAPHelper->setMyDelegate(makeHelperDelegate(events_));
        InAppIAPHelper->setMySelfBundlePath(path);
        ready = callHelper("sharedHelper") &&
                callHelper("registerIAPDataFilePath:",
                           json::array({std::string(g_get_home_dir()) + kDataFileName}));
    } catch (const PluginRaised& raised) {
        log::warn("regeditIAPCore [Line {}] the purchase helper raised {}", __LINE__,
                  raised.what());
    }
    // Both members are reset, so later requestProducts and buyProduct calls report kNoHelper and
    // other helper calls answer none.
    if (!ready) {
        InAppIAPHelper.reset();
        IAPBundle.reset();
        return;
    }
    result["success"] = true;
    reply.send(result);
}

void IAP::regeditIAPCallbackJs(const std::string& name) {
    // An empty name is ignored, so once a callback is named it can only be replaced, never
    // cleared.
    if (!name.empty()) events_->setCallback(name);
}

bool IAP::canMakePayments() {
    if (!helperMode()) return true;
    const auto answer = callHelper("canMakePayments");
    if (!answer) return false;
    // A boolean answer is used as it is, and a number counts when non-zero; any other answer, null
    // included, means no.
    if (answer->is_boolean()) return answer->get<bool>();
    if (answer->is_number()) return answer->get<double>() != 0;
    return false;
}

void IAP::startIAPService() {
    // The helper's answer to startService is ignored; without a helper only a log line is written.
    if (helperMode())
        callHelper("startService");
    else
        log::info("Start IAP Service.....");
}

void IAP::requestProducts(const Options& options) {
    if (helperMode()) {
        json result = {{"success", false}, {"type", "requestProducts"}};
        const Reply reply(webView_, options.text("callback").value_or(""));
        // Without a loaded helper the page hears kNoHelper, which asks it to call regeditIAPCore
        // first.
        if (!InAppIAPHelper) {
            result["error"] = kNoHelper;
            reply.send(result);
            return;
        }
        const auto list = options.textList("productIdentifiers");
        // The set removes duplicates and sorts, so ["b", "a", "b"] goes out as ["a", "b"];
        // json::array({identifiers}) wraps that list as the single argument.
        const std::set<std::string> identifiers(list.begin(), list.end());
        // When the helper raises or is gone, the call ends without an answer to the page.
        if (!callHelper("requestProducts:", json::array({identifiers}))) return;
        result["success"] = true;
        reply.send(result);
        return;
    }
    // Local mode sends no reply; without a page-wide callback nobody would hear ProductRequested,
    // so nothing is built.
    if (!events_->hasCallback()) return;
    const json* products = options.find("products");
    // A non-empty products array is forwarded unchanged. Otherwise one placeholder record is made
    // per identifier, so "gold" yields the description "gold__description" and the price "$0.99".
    if (products && products->is_array() && !products->empty()) {
        events_->send("ProductRequested", *products);
        return;
    }
    json info = json::array();
    for (const auto& identifier : options.textList("productIdentifiers"))
        info.push_back({{"productIdentifier", identifier},
                        {"description", identifier + "__description"},
                        {"buyUrl", ""},
                        {"price", "$0.99"}});
    events_->send("ProductRequested", info);
}

void IAP::buyProduct(const Options& options) {
    const std::optional<std::string> identifier = options.text("identifier");
    // Both options are read before the mode is known; a quantity of none stands for negative or
    // non-numeric input.
    const std::optional<std::uint64_t> quantity = quantityOption(options);
    if (helperMode()) {
        json result = {{"success", false}, {"type", "buyProduct"}};
        const Reply reply(webView_, options.text("callback").value_or(""));
        if (!InAppIAPHelper || !identifier || !quantity) {
            // The error names one problem only: a missing helper is reported even when the options
            // are also bad.
            result["error"] = !InAppIAPHelper ? kNoHelper : "no identifier or quantity";
            reply.send(result);
            return;
        }
        if (!callHelper("buyProductByIdentifier:withQuantity:",
                        json::array({*identifier, *quantity})))
            return;
        result["success"] = true;
        reply.send(result);
        return;
    }
    if (!identifier || !quantity) {
        log::error("buyProduct [Line {}] error = no identifier or quantity", __LINE__);
        return;
    }
    Table table = loadTable();
    // The new total saturates at kMaxCount. For example, a stored 3 plus quantity "2" stores 5,
    // and a missing entry starts from 0 through table.value.
    const std::uint64_t total =
        saturatingAdd(countValue(table.value(*identifier, json(0))).value_or(0), *quantity);
    table[*identifier] = total;
    saveTable(table);
    // ProductPurchased carries the new total, not the quantity just bought, and goes before
    // ProductCompletePurchased. Both are dropped when no callback is named, and by then the table
    // is already saved.
    events_->send("ProductPurchased", {{"productIdentifier", *identifier}, {"quantity", total}});
    events_->send("ProductCompletePurchased",
                  {{"productIdentifier", *identifier},
                   {"transactionId", "transactionId" + randomNumberText()},
                   {"receipt", "receipt" + randomNumberText()}});
}

std::uint64_t IAP::getUseableProductCount(const std::string& identifier) {
    if (helperMode()) return helperCount("getCurQuantity:", json::array({identifier}));
    const Table table = loadTable();
    // loadTable keeps only countValue results, so a present entry reads as an unsigned number; a
    // missing product counts as 0.
    return table.contains(identifier) ? table[identifier].get<std::uint64_t>() : 0;
}

std::uint64_t IAP::add1Useable(const std::string& identifier) {
    if (helperMode()) return helperCount("add1ToQuantity:", json::array({identifier}));
    // Local mode reads the table twice, once in getUseableProductCount and again in storeCount,
    // and saturates so that a count at kMaxCount stays there.
    return storeCount(identifier, saturatingAdd(getUseableProductCount(identifier), 1));
}

std::uint64_t IAP::sub1Useable(const std::string& identifier) {
    if (helperMode()) return helperCount("sub1ToQuantity:", json::array({identifier}));
    const std::uint64_t count = getUseableProductCount(identifier);
    // The count never goes below 0: taking one from 0 stores 0 again instead of wrapping.
    return storeCount(identifier, count > 0 ? count - 1 : 0);
}

void IAP::restoreIAP() {
    if (helperMode()) {
        callHelper("restore");
        return;
    }
    json restored = json::array();
    const Table table = loadTable();
    // Only products with a non-zero count are reported, each with its stored quantity; the event
    // is sent even when the list is empty.
    for (const auto& [identifier, count] : table.items())
        if (count.get<std::uint64_t>() != 0)
            restored.push_back({{"productIdentifier", identifier}, {"quantity", count}});
    events_->send("ProductsPaymentQueueRestoreCompleted", restored);
}

std::string IAP::getPrice(const std::string& identifier) {
    if (!helperMode()) return "";
    const auto answer = callHelper("getPrice:", json::array({identifier}));
    // A non-string answer, null or a failed call all give the empty text.
    return answer && answer->is_string() ? answer->get<std::string>() : "";
}

std::uint64_t IAP::setUseableProductCount(const Options& options) {
    const std::optional<std::string> identifier = options.text("identifier");
    const std::optional<std::uint64_t> quantity = quantityOption(options);
    // This check comes before the mode. A missing identifier or an invalid quantity answers 0 in
    // both modes, without calling the helper; an absent quantity means 1.
    if (!identifier || !quantity) {
        log::error("setUseableProductCount [Line {}] error = no identifier or quantity", __LINE__);
        return 0;
    }
    if (helperMode())
        return helperCount("updateQuantity:withQuantity:", json::array({*identifier, *quantity}));
    storeCount(*identifier, *quantity);
    // Local mode stores the count but answers 0, as the class table states.
    return 0;
}

// The stored table in either mode: a helper keeps its own counts in its data file.
void IAP::reInitUserDefaults() {
    // Saving an empty object makes every later load read each product's count as 0.
    saveTable(Table::object());
}

}  // namespace oriole::bridge
