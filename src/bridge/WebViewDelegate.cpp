/*
 * Holds the bridge root of one web view and the member objects it publishes. Member objects come
 * from factories kept in a process-wide table, in the order they were installed.
 * didClearWindowObject fills each empty field from its factory. scriptClass turns that same order
 * into script fields: reading one answers a handle, and assigning one goes through assignMember.
 * Each page call is bracketed by beginCall and endCall. While a call is open, the CarryingTarget
 * collects evaluated script for takeCarriedScripts, and adoptFunction removes adopted ids from the
 * offered set that endCall hands back.
 */
#include "bridge/WebViewDelegate.h"

#include "core/runtime/Log.h"

#include <algorithm>

namespace oriole::bridge {
namespace {

// A function-local static, built on first use and shared by every delegate, so registrations made
// during other files' static initialisation still find it.
std::map<std::string, WebViewDelegate::MemberFactory>& factories() {
    static std::map<std::string, WebViewDelegate::MemberFactory> table;
    return table;
}

// Member fields in the order they were installed, which is their creation order.
std::vector<std::string>& memberOrder() {
    static std::vector<std::string> names;
    return names;
}

// Cuts query and fragment, then trailing slashes, and answers what follows the last slash. For
// example, "app/main.js?v=2#top" gives "main.js", "/dir/" gives "dir", and a text with no slash is
// answered whole.
std::string lastPathComponent(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// A repeated install replaces the factory but keeps the field's first position. scriptClass reads
// this order only once, so a field installed after its first use gets no script field.
void WebViewDelegate::setMemberFactory(const std::string& field, MemberFactory factory) {
    auto& order = memberOrder();
    if (std::find(order.begin(), order.end(), field) == order.end()) order.push_back(field);
    factories()[field] = std::move(factory);
}

// Evaluates into the web view, except while a call of the page is answered: then the script
// is kept for the answer.
class WebViewDelegate::CarryingTarget : public ScriptTarget {
  public:
    explicit CarryingTarget(std::weak_ptr<ScriptTarget> webView) : webView_(std::move(webView)) {}
    void evaluateScript(const std::string& script) override {
        // carrying_ counts nested open calls. When the web view is gone, the script is dropped.
        if (carrying_ > 0)
            carried_.push_back(script);
        else if (auto target = webView_.lock())
            target->evaluateScript(script);
    }
    void callNamed(const std::string& name, const std::string& argumentJson) override {
        // While a call is open, the base class's callNamed handles it instead of the web view.
        if (carrying_ > 0)
            ScriptTarget::callNamed(name, argumentJson);
        else if (auto target = webView_.lock())
            target->callNamed(name, argumentJson);
    }
    int carrying_ = 0;
    std::vector<std::string> carried_;

  private:
    std::weak_ptr<ScriptTarget> webView_;
};

WebViewDelegate::WebViewDelegate(std::weak_ptr<ScriptTarget> webView, platform::WebViewHost* host,
                                 const AppContext& app)
    : scriptTarget_(std::make_shared<CarryingTarget>(std::move(webView))), host_(host), app_(app) {}

platform::Desktop* WebViewDelegate::desktop() const {
    return app_.desktop;
}

// The new set replaces any set left by an outer call.
void WebViewDelegate::beginCall(std::set<std::uint64_t> offered) {
    offered_ = std::move(offered);
    ++scriptTarget_->carrying_;
}

std::set<std::uint64_t> WebViewDelegate::endCall() {
    // The guard keeps an unmatched endCall from taking the count below zero. The offered set is
    // answered and left empty.
    if (scriptTarget_->carrying_ > 0) --scriptTarget_->carrying_;
    return std::exchange(offered_, {});
}

// Answers the carrying wrapper, not the raw web view, so members created with it are carried too.
std::weak_ptr<ScriptTarget> WebViewDelegate::webView() const {
    return scriptTarget_;
}

std::vector<std::string> WebViewDelegate::takeCarriedScripts() {
    // Empties the list, so each carried script is handed out once.
    return std::exchange(scriptTarget_->carried_, {});
}

const BridgeClass& WebViewDelegate::bridgeClass() const {
    return scriptClass();
}

const BridgeClass& WebViewDelegate::scriptClass() {
    // Every operation hidden, every field shown. The members are created once and then kept,
    // so pages keep what they read; only `requestedWindow` changes behind the page's back.
    static BridgeClass& cls = []() -> BridgeClass& {
        static BridgeClass c("WebViewDelegate");
        c.hideAllOperations().showFields();
        auto memberField = [](const std::string& name) {
            return [name](BridgeObject& self, CallContext& context) -> Value {
                // Answers null when the field is empty or the call has no handle table.
                auto object = static_cast<WebViewDelegate&>(self).member(name);
                return object && context.handles ? context.handles->handleFor(object)
                                                 : Value(nullptr);
            };
        };
        auto assignMember = [](const std::string& name) {
            return [name](BridgeObject& self, const Value& value, CallContext& context) {
                static_cast<WebViewDelegate&>(self).assignMember(name, value, context);
            };
        };
        // Installed fields become constant fields in install order. requestedWindow is an ordinary
        // field because its value follows the host's requests.
        for (const auto& name : memberOrder())
            c.constantField(name, memberField(name), assignMember(name));
        c.field(
            "requestedWindow",
            [](BridgeObject& self, CallContext& context) -> Value {
                auto object = static_cast<WebViewDelegate&>(self).requestedWindow();
                return object && context.handles ? context.handles->handleFor(object)
                                                 : Value(nullptr);
            },
            assignMember("requestedWindow"));
        c.constantField("mainMenu", memberField("mainMenu"), assignMember("mainMenu"));
        return c;
    }();
    return cls;
}

Value WebViewDelegate::constantMembers(CallContext& context) {
    Value fields = Value::object();
    const BridgeClass& cls = bridgeClass();
    const Value description = cls.describe();
    // Every field the class description lists as constant, read through cls.get with this call's
    // context.
    for (const auto& key : description["constant"])
        fields[key.get<std::string>()] = cls.get(*this, key.get<std::string>(), context);
    return fields;
}

void WebViewDelegate::assignMember(const std::string& field, const Value& value,
                                   CallContext& context) {
    // A native object handed back by the page replaces the member; null or undefined empties
    // the field (the next window-object clearing creates it again); anything else is not an
    // object of this bridge and leaves the field as it is.
    if (isNullish(value)) {
        members_[field] = nullptr;
        return;
    }
    // A non-nullish value counts only as {"$obj": id} with an unsigned id. An id the handle table
    // no longer resolves also leaves the field unchanged.
    if (!value.is_object() || !value.contains("$obj") || !value["$obj"].is_number_unsigned() ||
        !context.handles)
        return;
    if (auto object = context.handles->object(value["$obj"].get<std::uint64_t>()))
        members_[field] = std::move(object);
}

void WebViewDelegate::didClearWindowObject(bool) {
    // mainFrame is not used. A factory that throws is logged, its field stays empty for the next
    // clearing, and later fields are still created.
    for (const auto& name : memberOrder()) {
        if (members_[name]) continue;
        auto factory = factories().find(name);
        if (factory == factories().end() || !factory->second) continue;
        try {
            members_[name] = factory->second(*this);
        } catch (const std::exception& e) {
            log::error("bridge: cannot create member {}: {}", name, e.what());
        }
    }
}

std::shared_ptr<ScriptFunction> WebViewDelegate::adoptFunction(const Value& value) {
    // The id leaves the offered set before the lookup, so endCall never reports it, even when
    // keptFunction answers nothing.
    if (!value.is_object() || !value.contains("$fn") || !value["$fn"].is_number_unsigned() ||
        !host_)
        return nullptr;
    const auto id = value["$fn"].get<std::uint64_t>();
    offered_.erase(id);
    return host_->keptFunction(id);
}

namespace {

// A window the page asked for, as script sees it: an object with nothing to call.
class RequestedWindow : public BridgeObject {
  public:
    const BridgeClass& bridgeClass() const override {
        static BridgeClass& cls = []() -> BridgeClass& {
            static BridgeClass c("WindowController");
            c.hideAllOperations();
            return c;
        }();
        return cls;
    }
};

}  // namespace

std::shared_ptr<BridgeObject> WebViewDelegate::requestedWindow() {
    // Each new-window request replaces the field, also a value the page assigned to it.
    platform::PlatformWindow* current = host_ ? host_->lastRequestedWindow() : nullptr;
    // Compares the host's window by pointer. A new request makes a fresh object, a return to none
    // empties the field, and an unchanged pointer keeps what the page assigned.
    if (current != requestedSeen_) {
        requestedSeen_ = current;
        members_["requestedWindow"] = current ? std::make_shared<RequestedWindow>() : nullptr;
    }
    return member("requestedWindow");
}

std::shared_ptr<BridgeObject> WebViewDelegate::member(const std::string& field) const {
    auto it = members_.find(field);
    return it == members_.end() ? nullptr : it->second;
}

void WebViewDelegate::setMember(const std::string& field, std::shared_ptr<BridgeObject> object) {
    members_[field] = std::move(object);
}

std::string WebViewDelegate::addMessageToConsole(const Value& message) {
    // Without "message", nothing is logged and the answer is empty. For example,
    // {"message":"x","sourceURL":"app/main.js","lineNumber":12} gives "JavaScript console:
    // main.js:12: x". A line that is not a number, or a message that is not text, is written as
    // JSON.
    const Value* text = message.contains("message") ? &message["message"] : nullptr;
    if (!text) return "";
    const std::string source = message.value("sourceURL", "");
    const Value line = message.contains("lineNumber") ? message["lineNumber"] : Value(0);
    const std::string logLine =
        "JavaScript console: " + lastPathComponent(source) + ":" +
        (line.is_number() ? std::to_string(line.get<long long>()) : line.dump()) + ": " +
        (text->is_string() ? text->get<std::string>() : text->dump());
    log::info("{}", logLine);
    return logLine;
}

}  // namespace oriole::bridge
