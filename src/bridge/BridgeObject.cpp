/*
 * Implements the bridge runtime: turning wire values into handler arguments, the class table a
 * BridgeClass builds through chained declarations, dispatch of calls and field access, and the
 * table that gives native objects ids. Each declaration helper such as doc, params, threadSafe or
 * onFailure edits the operation added last, found through order_.back(), so it must follow that
 * operation's op row. Every BridgeClass registers itself by name when constructed, which lets
 * describeBridgeApi resolve result class names. invoke checks visibility, audits option reads when
 * asked, and wraps the handler in its failure policy when it has one.
 */
#include "bridge/BridgeObject.h"

#include "bridge/WebViewDelegate.h"
#include "core/runtime/Log.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace oriole::bridge {

// JSON has no undefined, so the wire tags it; isUndefined accepts only this exact one-key object.
Value undefinedValue() {
    return Value{{"$undefined", 1}};
}

bool isUndefined(const Value& value) {
    // An object with other keys beside "$undefined" counts as an ordinary object.
    return value.is_object() && value.size() == 1 && value.contains("$undefined");
}

bool isNullish(const Value& value) {
    return value.is_null() || isUndefined(value);
}

// Escaping "$" and "_" first keeps names distinct: "a_b:" becomes "a$_b_" while "a:b:" becomes
// "a_b_", and "set:value:" becomes "set_value_".
std::string defaultScriptName(const std::string& selector) {
    std::string name;
    name.reserve(selector.size() + 4);
    for (char c : selector) {
        if (c == '$')
            name += "$$";
        else if (c == '_')
            name += "$_";
        else if (c == ':')
            name += '_';
        else
            name += c;
    }
    return name;
}

std::optional<std::string> textArgument(const Value& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    // dump() gives the JSON text, so the integer 3 becomes "3".
    if (value.is_number()) return value.dump();
    return std::nullopt;
}

double numberArgument(const Value& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) {
        // strtod reads the leading number and ignores the rest: "12px" gives 12 and "abc" gives 0;
        // "inf", "nan" or an overflowing "1e999" are not finite and also give 0.
        const double d = std::strtod(value.get_ref<const std::string&>().c_str(), nullptr);
        return std::isfinite(d) ? d : 0;
    }
    return 0;
}

bool boolArgument(const Value& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    // Only the empty string is false, so "0" and "false" are true.
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    // null and the undefined tag are false; any other object or array, empty ones included, is
    // true.
    return !isNullish(value) && (value.is_object() || value.is_array());
}

// ---- class declarations -------------------------------------------------------------------

namespace {
// A function-local static, so the map exists before the first BridgeClass constructor adds to it,
// whatever the order of static initialisation; a later class with the same name replaces the
// earlier entry.
std::map<std::string, const BridgeClass*>& registry() {
    static std::map<std::string, const BridgeClass*> classes;
    return classes;
}
}  // namespace

void BridgeClassRegistry::add(const BridgeClass* cls) {
    registry()[cls->name()] = cls;
}

const BridgeClass* BridgeClassRegistry::find(const std::string& name) {
    auto it = registry().find(name);
    return it == registry().end() ? nullptr : it->second;
}

BridgeClass::BridgeClass(std::string name) : name_(std::move(name)) {
    // Stores `this`, so the class must outlive every lookup; copying is deleted, which keeps the
    // stored pointer meaningful.
    BridgeClassRegistry::add(this);
}

bool BridgeClass::isSelectorExcludedFromWebScript(const std::string& selector) const {
    // Unknown selectors are always excluded; a known one is excluded only when a show list exists
    // and lacks it, so hideAllOperations, an empty list, hides every operation.
    if (!operations_.count(selector)) return true;
    return shownOperations_ && !shownOperations_->count(selector);
}

bool BridgeClass::isKeyExcludedFromWebScript(const std::string& key) const {
    // A field is shown only after showFields and only if declared.
    return !fieldsShown_ || !fields_.count(key);
}

std::string BridgeClass::webScriptNameForSelector(const std::string& selector) const {
    auto it = scriptNames_.find(selector);
    return it != scriptNames_.end() ? it->second : defaultScriptName(selector);
}

BridgeClass& BridgeClass::add(std::string selector, std::optional<std::string> scriptName,
                              Invoker invoke, OperationDoc shape) {
    // Declaring a selector again replaces its handler and doc but keeps its first position, so
    // descriptions list it where it first appeared; a name given earlier stays unless a new one is
    // passed.
    if (!operations_.count(selector)) order_.push_back(selector);
    if (scriptName) scriptNames_[selector] = std::move(*scriptName);
    docs_[selector] = std::move(shape);
    operations_[std::move(selector)] = std::move(invoke);
    return *this;
}

BridgeClass& BridgeClass::threadSafe() {
    // Marks the operation declared last; before any op it does nothing.
    if (!order_.empty()) threadSafe_.insert(order_.back());
    return *this;
}

BridgeClass& BridgeClass::onFailure(Value fallback, std::string logName, unsigned line) {
    if (order_.empty()) return *this;
    const std::string& selector = order_.back();
    // An empty logName falls back to the selector, so the log line always names the operation.
    failurePolicies_[selector] = {std::move(fallback), logName.empty() ? selector : logName, line};
    return *this;
}

BridgeClass& BridgeClass::onFailureNoAnswer(std::string logName, unsigned line) {
    // The undefined fallback is what describeApi reports as "no answer".
    return onFailure(undefinedValue(), std::move(logName), line);
}

BridgeClass& BridgeClass::field(std::string key, Getter get, Setter set) {
    if (!fields_.count(key)) fieldOrder_.push_back(key);
    fields_[std::move(key)] = {std::move(get), std::move(set)};
    return *this;
}

BridgeClass& BridgeClass::constantField(std::string key, Getter get, Setter set) {
    // The mark is never removed, so a later plain field() with the same key stays constant.
    constantFields_.insert(key);
    return field(std::move(key), std::move(get), std::move(set));
}

BridgeClass& BridgeClass::names(
    std::initializer_list<std::pair<const std::string, std::string>> table) {
    // Overwrites names earlier op calls gave, and may name selectors not declared yet.
    for (const auto& [selector, name] : table) scriptNames_[selector] = name;
    return *this;
}

BridgeClass& BridgeClass::showOnlyOperations(std::set<std::string> shown) {
    shownOperations_ = std::move(shown);
    return *this;
}

BridgeClass& BridgeClass::hideAllOperations() {
    return showOnlyOperations({});
}

BridgeClass& BridgeClass::showFields() {
    fieldsShown_ = true;
    return *this;
}

Value BridgeClass::describe() const {
    Value methods = Value::array();
    // Each entry is [scriptName, selector], in declaration order, hidden ones skipped.
    for (const auto& selector : order_)
        if (!isSelectorExcludedFromWebScript(selector))
            methods.push_back({webScriptNameForSelector(selector), selector});
    Value properties = Value::array();
    Value constant = Value::array();
    for (const auto& key : fieldOrder_) {
        if (isKeyExcludedFromWebScript(key)) continue;
        properties.push_back(key);
        if (constantFields_.count(key)) constant.push_back(key);
    }
    return {
        {"class", name_}, {"methods", methods}, {"properties", properties}, {"constant", constant}};
}

// ---- API description --------------------------------------------------------------------

OperationDoc* BridgeClass::lastDoc() {
    // add stores a doc for every selector in order_, so this finds the last operation's entry; a
    // pointer into the map stays valid while other keys are added.
    return order_.empty() ? nullptr : &docs_[order_.back()];
}

const OperationDoc* BridgeClass::operationDoc(const std::string& selector) const {
    auto it = docs_.find(selector);
    return it == docs_.end() ? nullptr : &it->second;
}

BridgeClass& BridgeClass::doc(std::string summary) {
    if (auto* doc = lastDoc()) doc->summary = std::move(summary);
    return *this;
}

BridgeClass& BridgeClass::params(std::vector<std::string> names) {
    if (auto* doc = lastDoc())
        for (std::size_t i = 0; i < names.size() && i < doc->parameters.size(); ++i)
            doc->parameters[i].name = std::move(names[i]);
    return *this;
}

BridgeClass& BridgeClass::option(std::string key, std::string type, std::string text,
                                 Value fallback) {
    if (auto* doc = lastDoc())
        doc->options.push_back(
            {std::move(key), std::move(type), std::move(text), std::move(fallback)});
    return *this;
}

BridgeClass& BridgeClass::answer(std::string key, std::string type, std::string text) {
    if (auto* doc = lastDoc())
        doc->answer.push_back({std::move(key), std::move(type), std::move(text), {}});
    return *this;
}

BridgeClass& BridgeClass::answers(std::string type) {
    if (auto* doc = lastDoc()) doc->answerType = std::move(type);
    return *this;
}

BridgeClass& BridgeClass::answerAlso(std::string namedType) {
    if (auto* doc = lastDoc()) doc->answerAlso = std::move(namedType);
    return *this;
}

BridgeClass& BridgeClass::answersRepeatedly() {
    if (auto* doc = lastDoc()) doc->answersRepeatedly = true;
    return *this;
}

BridgeClass& BridgeClass::returns(std::string type) {
    if (auto* doc = lastDoc()) doc->returns = std::move(type);
    return *this;
}

namespace {

std::map<std::string, std::vector<KeyDoc>>& namedTypes() {
    static std::map<std::string, std::vector<KeyDoc>> types;
    return types;
}

}  // namespace

BridgeClass& BridgeClass::returnsObject(const BridgeClass& (*cls)()) {
    if (auto* doc = lastDoc()) doc->returnsClass = cls;
    return *this;
}

BridgeClass& BridgeClass::type(std::string name, std::vector<KeyDoc> keys) {
    namedTypes()[std::move(name)] = std::move(keys);
    return *this;
}

namespace {

// A parameter's name where the table gives none: from its kind, numbered when a kind repeats.
std::string parameterName(const std::vector<OperationDoc::Parameter>& parameters,
                          std::size_t index) {
    // Kinds that share a name are counted together, so "number" and "any" both count as value.
    // Example: kinds [text, number, any] give text, value1, value2; [options, callback] give
    // options, callback.
    static const std::map<std::string, std::string> byKind = {
        {"options", "options"}, {"text", "text"},         {"number", "value"},
        {"boolean", "flag"},    {"callback", "callback"}, {"any", "value"}};
    const std::string& kind = parameters[index].kind;
    std::size_t same = 0, before = 0;
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (byKind.at(parameters[i].kind) == byKind.at(kind)) {
            ++same;
            if (i < index) ++before;
        }
    const std::string name = byKind.at(kind);
    return same > 1 ? name + std::to_string(before + 1) : name;
}

Value keysValue(const std::vector<KeyDoc>& keys) {
    Value list = Value::array();
    for (const auto& key : keys) {
        Value entry = {{"key", key.key}, {"type", key.type}, {"doc", key.doc}};
        // A null fallback means no default, so the "default" key is left out rather than written
        // as null.
        if (!key.fallback.is_null()) entry["default"] = key.fallback;
        list.push_back(std::move(entry));
    }
    return list;
}

}  // namespace

Value BridgeClass::describeTypes() {
    Value types = Value::object();
    // Named types are shared by all classes, so this reads the one map, in name order.
    for (const auto& [name, keys] : namedTypes()) types[name] = keysValue(keys);
    return types;
}

Value BridgeClass::describeApi() const {
    Value operations = Value::array();
    for (const auto& selector : order_) {
        if (isSelectorExcludedFromWebScript(selector)) continue;
        // at() finds an entry because add stores a doc for every declared selector.
        const OperationDoc& doc = docs_.at(selector);
        Value params = Value::array();
        for (std::size_t i = 0; i < doc.parameters.size(); ++i) {
            const auto& parameter = doc.parameters[i];
            params.push_back({{"name", parameter.name.empty() ? parameterName(doc.parameters, i)
                                                              : parameter.name},
                              {"kind", parameter.kind}});
        }
        Value entry = {{"script", webScriptNameForSelector(selector)},
                       {"selector", selector},
                       {"summary", doc.summary},
                       {"params", params},
                       {"returns", doc.returnsClass ? doc.returnsClass().name() : doc.returns},
                       {"options", keysValue(doc.options)}};
        if (!doc.answer.empty() || !doc.answerType.empty())
            entry["answer"] = {{"keys", keysValue(doc.answer)},
                               {"type", doc.answerType},
                               {"repeated", doc.answersRepeatedly}};
        // Setting answerAlso alone still creates an "answer" object holding only "also".
        if (!doc.answerAlso.empty()) entry["answer"]["also"] = doc.answerAlso;
        if (auto policy = failurePolicies_.find(selector); policy != failurePolicies_.end())
            entry["onFailure"] =
                isUndefined(policy->second.answer) ? Value("no answer") : policy->second.answer;
        operations.push_back(std::move(entry));
    }
    Value fields = Value::array();
    for (const auto& key : fieldOrder_)
        if (!isKeyExcludedFromWebScript(key)) fields.push_back(key);
    return {{"name", name_}, {"operations", operations}, {"fields", fields}};
}

namespace {

// Turned on once by auditOptionReads and read at the start of each call.
std::atomic<bool> optionAudit{false};

// Collects the option keys one call reads and names those its operation does not declare.
class OptionAudit {
  public:
    OptionAudit(const BridgeClass& cls, const std::string& selector)
        : cls_(cls), selector_(selector), on_(optionAudit.load(std::memory_order_relaxed)) {
        // Options reads are collected into read_ until the destructor clears the sink, so the
        // audit covers the handler's run even when it throws.
        if (on_) Options::recordReadsInto(&read_);
    }
    ~OptionAudit() {
        if (!on_) return;
        Options::recordReadsInto(nullptr);
        // Destructors must not throw, so any error while checking or logging is swallowed.
        try {
            const OperationDoc* doc = cls_.operationDoc(selector_);
            for (const auto& key : read_) {
                const bool declared =
                    doc && std::any_of(doc->options.begin(), doc->options.end(),
                                       [&](const KeyDoc& option) { return option.key == key; });
                if (!declared)
                    log::error("bridge: {} {} reads option \"{}\" that its table does not declare",
                               cls_.name(), selector_, key);
            }
        } catch (...) {
        }
    }
    OptionAudit(const OptionAudit&) = delete;
    OptionAudit& operator=(const OptionAudit&) = delete;

  private:
    const BridgeClass& cls_;
    // Held by reference: the audit lives only inside invoke, where the class and selector outlive
    // it.
    const std::string& selector_;
    bool on_;
    std::set<std::string> read_;
};

}  // namespace

void BridgeClass::auditOptionReads() {
    optionAudit = true;
}

Value BridgeClass::invoke(BridgeObject& object, const std::string& selector, const Args& args,
                          CallContext& context) const {
    // Hidden and unknown selectors both fail here, before any audit or policy applies.
    if (isSelectorExcludedFromWebScript(selector))
        throw ScriptError(name_ + " has no operation " + selector);
    OptionAudit audit(*this, selector);
    const auto policy = failurePolicies_.find(selector);
    // Without a policy every exception, ScriptError included, reaches the caller.
    if (policy == failurePolicies_.end()) return operations_.at(selector)(object, args, context);
    const FailurePolicy& failure = policy->second;
    try {
        return operations_.at(selector)(object, args, context);
    } catch (const std::exception& e) {
        log::error("{} [Line {}] error = {}", failure.logName, failure.line, e.what());
    } catch (...) {
        log::error("{} [Line {}] error = unknown exception", failure.logName, failure.line);
    }
    // Reached only after a caught exception, once the error is logged.
    return failure.answer;
}

Reply replyFor(const Value& callback, CallContext& context) {
    // A function the page passed is adopted through the delegate; with no delegate, or with a
    // callback that yields no text or empty text, an empty Reply answers nothing. A number is
    // taken as text too, so 5 names a global function "5".
    if (callback.is_object() && callback.contains("$fn"))
        return context.delegate ? Reply(context.delegate->adoptFunction(callback)) : Reply();
    const auto name = textArgument(callback);
    if (!name || name->empty() || !context.delegate) return Reply();
    return Reply(context.delegate->webView(), *name);
}

Value BridgeClass::get(BridgeObject& object, const std::string& key, CallContext& context) const {
    // Hidden or undeclared keys read as undefined rather than failing.
    if (isKeyExcludedFromWebScript(key)) return undefinedValue();
    return fields_.at(key).first(object, context);
}

void BridgeClass::set(BridgeObject& object, const std::string& key, const Value& value,
                      CallContext& context) const {
    if (isKeyExcludedFromWebScript(key)) return;
    // Writes to hidden keys, or to fields declared without a setter, are ignored.
    if (const auto& setter = fields_.at(key).second) setter(object, value, context);
}

std::optional<std::string> BridgeClass::selectorForScriptName(const std::string& scriptName) const {
    // Scans in declaration order, so when two shown selectors share a script name the earlier one
    // wins.
    for (const auto& selector : order_)
        if (!isSelectorExcludedFromWebScript(selector) &&
            webScriptNameForSelector(selector) == scriptName)
            return selector;
    return std::nullopt;
}

// ---- handles ------------------------------------------------------------------------------

Value HandleTable::handleFor(const std::shared_ptr<BridgeObject>& object) {
    if (!object) return nullptr;
    std::lock_guard lock(mutex_);
    auto it = ids_.find(object.get());
    std::uint64_t id;
    // An address can be reused once its object dies, so a stored id counts only while its weak
    // pointer is live; otherwise a new id is issued and the address remapped. Example:
    // handleFor(a) gives 1 and again 1; a later object at a's old address gets 2.
    if (it != ids_.end() && !objects_[it->second].expired()) {
        id = it->second;
    } else {
        id = next_++;
        ids_[object.get()] = id;
        objects_[id] = object;
    }
    // The handle form the page receives: {"$obj": id, "class": name}.
    return {{"$obj", id}, {"class", object->bridgeClass().name()}};
}

std::shared_ptr<BridgeObject> HandleTable::object(std::uint64_t id) const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(id);
    // lock() gives null once the object has died, the same as for an unknown id.
    return it == objects_.end() ? nullptr : it->second.lock();
}

}  // namespace oriole::bridge
