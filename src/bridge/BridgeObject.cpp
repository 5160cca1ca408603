#include "bridge/BridgeObject.h"

#include "bridge/WebViewDelegate.h"
#include "core/runtime/Log.h"

#include <cmath>
#include <cstdlib>

namespace oriole::bridge {

Value undefinedValue() {
    return Value{{"$undefined", 1}};
}

bool isUndefined(const Value& value) {
    return value.is_object() && value.size() == 1 && value.contains("$undefined");
}

bool isNullish(const Value& value) {
    return value.is_null() || isUndefined(value);
}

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
    if (value.is_number()) return value.dump();
    return std::nullopt;
}

double numberArgument(const Value& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) {
        const double d = std::strtod(value.get_ref<const std::string&>().c_str(), nullptr);
        return std::isfinite(d) ? d : 0;
    }
    return 0;
}

bool boolArgument(const Value& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    return !isNullish(value) && (value.is_object() || value.is_array());
}

// ---- class declarations -------------------------------------------------------------------

namespace {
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
    BridgeClassRegistry::add(this);
}

bool BridgeClass::isSelectorExcludedFromWebScript(const std::string& selector) const {
    if (!operations_.count(selector)) return true;
    return shownOperations_ && !shownOperations_->count(selector);
}

bool BridgeClass::isKeyExcludedFromWebScript(const std::string& key) const {
    return !fieldsShown_ || !fields_.count(key);
}

std::string BridgeClass::webScriptNameForSelector(const std::string& selector) const {
    auto it = scriptNames_.find(selector);
    return it != scriptNames_.end() ? it->second : defaultScriptName(selector);
}

BridgeClass& BridgeClass::add(std::string selector, std::optional<std::string> scriptName,
                              Invoker invoke) {
    if (!operations_.count(selector)) order_.push_back(selector);
    if (scriptName) scriptNames_[selector] = std::move(*scriptName);
    operations_[std::move(selector)] = std::move(invoke);
    return *this;
}

BridgeClass& BridgeClass::threadSafe() {
    if (!order_.empty()) threadSafe_.insert(order_.back());
    return *this;
}

BridgeClass& BridgeClass::onFailure(Value fallback, std::string logName, unsigned line) {
    if (order_.empty()) return *this;
    const std::string& selector = order_.back();
    failurePolicies_[selector] = {std::move(fallback), logName.empty() ? selector : logName, line};
    return *this;
}

BridgeClass& BridgeClass::onFailureNoAnswer(std::string logName, unsigned line) {
    return onFailure(undefinedValue(), std::move(logName), line);
}

BridgeClass& BridgeClass::field(std::string key, Getter get, Setter set) {
    if (!fields_.count(key)) fieldOrder_.push_back(key);
    fields_[std::move(key)] = {std::move(get), std::move(set)};
    return *this;
}

BridgeClass& BridgeClass::constantField(std::string key, Getter get, Setter set) {
    constantFields_.insert(key);
    return field(std::move(key), std::move(get), std::move(set));
}

BridgeClass& BridgeClass::names(
    std::initializer_list<std::pair<const std::string, std::string>> table) {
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

Value BridgeClass::invoke(BridgeObject& object, const std::string& selector, const Args& args,
                          CallContext& context) const {
    if (isSelectorExcludedFromWebScript(selector))
        throw ScriptError(name_ + " has no operation " + selector);
    const auto policy = failurePolicies_.find(selector);
    if (policy == failurePolicies_.end()) return operations_.at(selector)(object, args, context);
    const FailurePolicy& failure = policy->second;
    try {
        return operations_.at(selector)(object, args, context);
    } catch (const std::exception& e) {
        log::error("{} [Line {}] error = {}", failure.logName, failure.line, e.what());
    } catch (...) {
        log::error("{} [Line {}] error = unknown exception", failure.logName, failure.line);
    }
    return failure.answer;
}

Reply replyFor(const Value& callback, CallContext& context) {
    if (callback.is_object() && callback.contains("$fn"))
        return context.delegate ? Reply(context.delegate->adoptFunction(callback)) : Reply();
    const auto name = textArgument(callback);
    if (!name || name->empty() || !context.delegate) return Reply();
    return Reply(context.delegate->webView(), *name);
}

Value BridgeClass::get(BridgeObject& object, const std::string& key, CallContext& context) const {
    if (isKeyExcludedFromWebScript(key)) return undefinedValue();
    return fields_.at(key).first(object, context);
}

void BridgeClass::set(BridgeObject& object, const std::string& key, const Value& value,
                      CallContext& context) const {
    if (isKeyExcludedFromWebScript(key)) return;
    if (const auto& setter = fields_.at(key).second) setter(object, value, context);
}

std::optional<std::string> BridgeClass::selectorForScriptName(const std::string& scriptName) const {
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
    if (it != ids_.end() && !objects_[it->second].expired()) {
        id = it->second;
    } else {
        id = next_++;
        ids_[object.get()] = id;
        objects_[id] = object;
    }
    return {{"$obj", id}, {"class", object->bridgeClass().name()}};
}

std::shared_ptr<BridgeObject> HandleTable::object(std::uint64_t id) const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : it->second.lock();
}

}  // namespace oriole::bridge
