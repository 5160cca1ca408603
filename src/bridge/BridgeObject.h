// The bridge machinery: a native class declares which of its operations and fields page script
// sees and under which names; the transport answers `describe` from it and dispatches calls.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace oriole::bridge {

/// A wire value: JSON plus the tagged forms {"$undefined":1}, {"$date":ms}, {"$fn":id} and
/// {"$obj":id,"class":name}.
using Value = nlohmann::json;
using Args = std::vector<Value>;

Value undefinedValue();
bool isUndefined(const Value& value);
bool isNullish(const Value& value);

/// The default script name of a selector: "$" -> "$$", "_" -> "$_", ":" -> "_".
std::string defaultScriptName(const std::string& selector);

class BridgeObject;
class HandleTable;
class WebViewDelegate;

/// What an operation knows about the call that reached it.
struct CallContext {
    std::uint64_t pageId = 0;
    HandleTable* handles = nullptr;
    WebViewDelegate* delegate = nullptr;
};

/// Raised by an operation to make the page's call throw a script exception.
class ScriptError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class BridgeClass {
  public:
    using Invoker = std::function<Value(BridgeObject&, const Args&, CallContext&)>;
    using Getter = std::function<Value(BridgeObject&, CallContext&)>;
    using Setter = std::function<void(BridgeObject&, const Value&, CallContext&)>;

    /// Classes are long-lived (function-local statics); each registers itself by name.
    explicit BridgeClass(std::string name);
    BridgeClass(const BridgeClass&) = delete;
    BridgeClass& operator=(const BridgeClass&) = delete;

    const std::string& name() const { return name_; }

    // The three bridge questions.
    bool isSelectorExcludedFromWebScript(const std::string& selector) const;
    bool isKeyExcludedFromWebScript(const std::string& key) const;
    std::string webScriptNameForSelector(const std::string& selector) const;

    // Declarations.
    BridgeClass& operation(std::string selector, Invoker invoke);
    template <class T, class R, class... P>
    BridgeClass& method(std::string selector, R (T::*fn)(P...));
    BridgeClass& field(std::string key, Getter get, Setter set = {});
    /// A field whose value only changes through its setter: the page keeps what it read and
    /// asks again only after assigning to it.
    BridgeClass& constantField(std::string key, Getter get, Setter set = {});
    /// Operations that touch no GTK, no web view and no shared mutable state: they may be
    /// answered on the connection's own thread. Objects of a class that declares any must be
    /// safe to destroy on any thread.
    BridgeClass& threadSafe(std::initializer_list<std::string> selectors);
    bool isThreadSafe(const std::string& selector) const { return threadSafe_.count(selector) > 0; }
    /// Script names for selectors; selectors without an entry get the default name.
    BridgeClass& names(std::initializer_list<std::pair<const std::string, std::string>> table);
    /// Only the operations in `shown` are callable (all are, unless this is used).
    BridgeClass& showOnlyOperations(std::set<std::string> shown);
    BridgeClass& hideAllOperations();
    /// Fields are hidden unless this is used.
    BridgeClass& showFields();

    /// {"class", "methods": [[scriptName, selector], ...], "properties": [key, ...],
    ///  "constant": [key, ...]}
    Value describe() const;

    /// Runs an operation by selector; raises ScriptError when it is unknown or hidden.
    Value invoke(BridgeObject& object, const std::string& selector, const Args& args,
                 CallContext& context) const;
    Value get(BridgeObject& object, const std::string& key, CallContext& context) const;
    void set(BridgeObject& object, const std::string& key, const Value& value,
             CallContext& context) const;
    /// The selector that a script name reaches, if any.
    std::optional<std::string> selectorForScriptName(const std::string& scriptName) const;

  private:
    template <class P>
    static std::decay_t<P> argument(const Args& args, std::size_t index);
    template <class R>
    static Value result(R&& value, CallContext& context);

    std::string name_;
    std::map<std::string, Invoker> operations_;
    std::vector<std::string> order_;
    std::map<std::string, std::pair<Getter, Setter>> fields_;
    std::vector<std::string> fieldOrder_;
    std::set<std::string> constantFields_;
    std::set<std::string> threadSafe_;
    std::map<std::string, std::string> scriptNames_;
    std::optional<std::set<std::string>> shownOperations_;
    bool fieldsShown_ = false;
};

/// Bridge classes by name, for `describe`.
class BridgeClassRegistry {
  public:
    static void add(const BridgeClass* cls);
    static const BridgeClass* find(const std::string& name);
};

class BridgeObject : public std::enable_shared_from_this<BridgeObject> {
  public:
    virtual ~BridgeObject() = default;
    virtual const BridgeClass& bridgeClass() const = 0;
};

/// The native objects a page holds handles to; one id per object, stable while it lives.
/// Read by the connection threads, so it locks.
class HandleTable {
  public:
    Value handleFor(const std::shared_ptr<BridgeObject>& object);
    std::shared_ptr<BridgeObject> object(std::uint64_t id) const;

  private:
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::weak_ptr<BridgeObject>> objects_;
    std::map<const BridgeObject*, std::uint64_t> ids_;
    std::uint64_t next_ = 1;
};

// ---- argument and result conversion -----------------------------------------------------

std::string textArgument(const Value& value);
double numberArgument(const Value& value);
bool boolArgument(const Value& value);

template <class P>
std::decay_t<P> BridgeClass::argument(const Args& args, std::size_t index) {
    using T = std::decay_t<P>;
    static const Value undefined = undefinedValue();
    const Value& v = index < args.size() ? args[index] : undefined;
    if constexpr (std::is_same_v<T, Value>) {
        return v;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return textArgument(v);
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        return isNullish(v) ? std::nullopt : std::optional<std::string>(textArgument(v));
    } else if constexpr (std::is_same_v<T, bool>) {
        return boolArgument(v);
    } else if constexpr (std::is_arithmetic_v<T>) {
        return static_cast<T>(numberArgument(v));
    } else {
        static_assert(!std::is_same_v<T, T>, "unsupported bridge argument type");
    }
}

template <class R>
Value BridgeClass::result(R&& value, CallContext& context) {
    using T = std::decay_t<R>;
    if constexpr (std::is_same_v<T, Value>) {
        return std::forward<R>(value);
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        return value ? Value(*value) : Value(nullptr);
    } else if constexpr (std::is_convertible_v<T, std::shared_ptr<BridgeObject>>) {
        return value && context.handles ? context.handles->handleFor(value) : Value(nullptr);
    } else {
        return Value(std::forward<R>(value));
    }
}

template <class T, class R, class... P>
BridgeClass& BridgeClass::method(std::string selector, R (T::*fn)(P...)) {
    return operation(std::move(selector),
                     [fn](BridgeObject& object, const Args& args, CallContext& context) -> Value {
                         auto& self = static_cast<T&>(object);
                         // A CallContext& parameter receives the call's context, not a script
                         // argument.
                         auto pass = [&]<class Q, std::size_t I>() -> decltype(auto) {
                             if constexpr (std::is_same_v<std::decay_t<Q>, CallContext>)
                                 return static_cast<CallContext&>(context);
                             else
                                 return argument<Q>(args, I);
                         };
                         return [&]<std::size_t... I>(std::index_sequence<I...>)->Value {
                             if constexpr (std::is_void_v<R>) {
                                 (self.*fn)(pass.template operator()<P, I>()...);
                                 return undefinedValue();
                             } else {
                                 return result((self.*fn)(pass.template operator()<P, I>()...),
                                               context);
                             }
                         }
                         (std::index_sequence_for<P...>{});
                     });
}

}  // namespace oriole::bridge
