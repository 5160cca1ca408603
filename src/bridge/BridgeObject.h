// The bridge machinery: a native class declares which of its operations and fields page script
// sees and under which names; the transport answers `describe` from it and dispatches calls.
#pragma once

#include "bridge/Options.h"
#include "core/script/Reply.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace oriole {
struct AppContext;
}
namespace oriole::platform {
class Desktop;
}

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
    /// The desktop services; never null while a page calls.
    platform::Desktop* desktop = nullptr;
    /// The application's services; never null while a page calls.
    const AppContext* app = nullptr;
};

/// Raised by an operation to make the page's call throw a script exception.
class ScriptError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// What an operation answers when something goes wrong inside it, stated once on its row of
/// the class table (`BridgeClass::onFailure`). Without one, the page's call throws a script
/// exception carrying the error.
struct FailurePolicy {
    /// The answer instead of a result: a fallback value, or undefined for "no answer".
    Value answer;
    /// The operation as its log line names it: "<name> [Line <n>] error = <what>".
    std::string logName;
    /// The line of the class table that states the policy.
    unsigned line = 0;
};

/// The script callback an operation answers through, taken from its argument: a text names a
/// global function, a {"$fn":id} value is a function the page passed; anything else answers
/// nothing.
Reply replyFor(const Value& callback, CallContext& context);
namespace detail {
template <class F>
struct Signature;
}  // namespace detail

class BridgeClass;

/// One option key or answer key of an operation, as the API description states it. `type` is a
/// TypeScript type ("string", "boolean", "'file' | 'dir'"); an option of type "callback" names
/// a global function of the page, the one that receives the answer.
struct KeyDoc {
    std::string key;
    std::string type;
    std::string doc;
    /// What the operation takes when the key is absent; null when it says nothing.
    Value fallback;
};

/// What a page needs to know to call one operation. The parameters and the result come from
/// the handler's signature; the rest is declared on the operation's row of the class table.
struct OperationDoc {
    struct Parameter {
        std::string name;
        /// "options" (a JSON text holding an object), "text", "number", "boolean", "any".
        std::string kind;
    };
    std::vector<Parameter> parameters;
    /// A TypeScript type; a class name for a native object.
    std::string returns;
    /// The class of the native object returned, when known.
    const BridgeClass& (*returnsClass)() = nullptr;
    std::string summary;
    std::vector<KeyDoc> options;
    /// The answer's keys when it is an object; else `answerType` says what it is.
    std::vector<KeyDoc> answer;
    std::string answerType;
    /// A named type whose keys the answer may hold too.
    std::string answerAlso;
    /// Whether the callback may be called more than once (changes, progress).
    bool answersRepeatedly = false;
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

    // Declarations: one row per operation. The handler is a member function of the class's
    // object (or of a part of it, see `resolve`) or a function object; its parameters are
    // the script arguments in order, converted once (see `argument`), except that a
    // `CallContext&` parameter receives the call's context and a first parameter that is a
    // reference to a bridge object (or a part) receives the object.
    /// The script name comes from the class's name table, else the default naming rule.
    template <class F>
    BridgeClass& op(std::string selector, F handler);
    template <class F>
    BridgeClass& op(std::string selector, std::string scriptName, F handler);
    /// The operation declared last may be answered off the main thread: it touches no GTK,
    /// no web view and no shared mutable state. Objects of a class that declares any must be
    /// safe to destroy on any thread.
    BridgeClass& threadSafe();
    /// The operation declared last answers `fallback` (undefined: nothing) when something
    /// goes wrong inside it, logging "<logName> [Line <n>] error = <what>" (`logName`: its
    /// selector unless given). ScriptError too is answered this way. `line` defaults to the
    /// caller's (`__builtin_LINE`: clang 14's standard library has no std::source_location).
    BridgeClass& onFailure(Value fallback, std::string logName = {},
                           unsigned line = __builtin_LINE());
    /// The same, answering nothing.
    BridgeClass& onFailureNoAnswer(std::string logName = {}, unsigned line = __builtin_LINE());
    bool isThreadSafe(const std::string& selector) const { return threadSafe_.count(selector) > 0; }
    /// From now on every call logs the option keys its operation reads but does not declare
    /// (for the test build; see Options::recordReadsInto).
    static void auditOptionReads();

    // The API description of the operation declared last (see OperationDoc).
    BridgeClass& doc(std::string summary);
    /// The script parameters' names, in order (default: from the selector).
    BridgeClass& params(std::vector<std::string> names);
    BridgeClass& option(std::string key, std::string type, std::string doc, Value fallback = {});
    /// A key of the object the callback receives.
    BridgeClass& answer(std::string key, std::string type, std::string doc = {});
    /// What the callback receives when it is not an object of declared keys.
    BridgeClass& answers(std::string type);
    BridgeClass& answersRepeatedly();
    /// The answer may also hold the keys of a named type (see `type`).
    BridgeClass& answerAlso(std::string namedType);
    /// The result's TypeScript type, where the handler returns a JSON value.
    BridgeClass& returns(std::string type);
    /// The native object's class, where the handler returns a bridge object of any class.
    BridgeClass& returnsObject(const BridgeClass& (*cls)());
    /// Names an object type that options, answers and results may use by its name (records
    /// several operations share). Names are global; the last definition wins.
    BridgeClass& type(std::string name, std::vector<KeyDoc> keys);
    /// Every named type: {name: [{"key", "type", "doc"}, ...]}.
    static Value describeTypes();
    const OperationDoc* operationDoc(const std::string& selector) const;

    BridgeClass& field(std::string key, Getter get, Setter set = {});
    /// A field whose value only changes through its setter: the page keeps what it read and
    /// asks again only after assigning to it.
    BridgeClass& constantField(std::string key, Getter get, Setter set = {});
    /// A class's name table where the text gives it as one table: selector -> script name.
    BridgeClass& names(std::initializer_list<std::pair<const std::string, std::string>> table);
    /// Only the operations in `shown` are callable (all are, unless this is used).
    BridgeClass& showOnlyOperations(std::set<std::string> shown);
    BridgeClass& hideAllOperations();
    /// Fields are hidden unless this is used.
    BridgeClass& showFields();

    /// {"class", "methods": [[scriptName, selector], ...], "properties": [key, ...],
    ///  "constant": [key, ...]}
    Value describe() const;
    /// The shown operations with their OperationDoc, for the developer's reference:
    /// {"name", "operations": [{"script", "selector", "params", "returns", ...}, ...]}.
    Value describeApi() const;

    /// Runs an operation by selector; raises ScriptError when it is unknown or hidden.
    Value invoke(BridgeObject& object, const std::string& selector, const Args& args,
                 CallContext& context) const;
    Value get(BridgeObject& object, const std::string& key, CallContext& context) const;
    void set(BridgeObject& object, const std::string& key, const Value& value,
             CallContext& context) const;
    /// The selector that a script name reaches, if any.
    std::optional<std::string> selectorForScriptName(const std::string& scriptName) const;

  private:
    BridgeClass& add(std::string selector, std::optional<std::string> scriptName, Invoker invoke,
                     OperationDoc shape);
    template <class F>
    static Invoker invoker(F handler);
    template <class F>
    static OperationDoc shapeOf();
    OperationDoc* lastDoc();

    std::string name_;
    std::map<std::string, Invoker> operations_;
    std::vector<std::string> order_;
    std::map<std::string, std::pair<Getter, Setter>> fields_;
    std::vector<std::string> fieldOrder_;
    std::set<std::string> constantFields_;
    std::set<std::string> threadSafe_;
    std::map<std::string, FailurePolicy> failurePolicies_;
    std::map<std::string, OperationDoc> docs_;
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

/// A script value as text: strings as they are, numbers and booleans as their text. None for
/// null, undefined and everything that is not text in the page (objects, arrays, functions,
/// dates, native objects): those are an operation's bad input, never wire text.
std::optional<std::string> textArgument(const Value& value);
double numberArgument(const Value& value);
bool boolArgument(const Value& value);

/// Converts script argument `index` to a handler's parameter type: `Value` as it came,
/// `std::string` (absent or bad input: ""), `std::optional<std::string>` (absent or bad input:
/// none), `bool` and numbers (absent: false, 0), `Options` (the JSON text of an object) and
/// `Reply` (the callback it names, see `replyFor`).
template <class P>
std::decay_t<P> argument(const Args& args, std::size_t index, CallContext& context) {
    using T = std::decay_t<P>;
    static const Value undefined = undefinedValue();
    const Value& v = index < args.size() ? args[index] : undefined;
    if constexpr (std::is_same_v<T, Value>) {
        return v;
    } else if constexpr (std::is_same_v<T, Options>) {
        Options options = Options::from(v);
        return std::move(options.asArgument());
    } else if constexpr (std::is_same_v<T, Reply>) {
        return replyFor(v, context);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return textArgument(v).value_or(std::string());
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        return textArgument(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        return boolArgument(v);
    } else if constexpr (std::is_arithmetic_v<T>) {
        return static_cast<T>(numberArgument(v));
    } else {
        static_assert(!std::is_same_v<T, T>, "unsupported bridge argument type");
    }
}

template <class R>
Value resultValue(R&& value, CallContext& context) {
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

/// The object a handler's member function runs on: the bridge object itself, or a part of it
/// that names its owner (`using Owner = ...; static Part& of(Owner&)`).
template <class C>
C& resolve(BridgeObject& object) {
    if constexpr (requires { typename C::Owner; })
        return C::of(static_cast<typename C::Owner&>(object));
    else
        return static_cast<C&>(object);
}

namespace detail {

template <class R, class C, class... P>
struct Signature<R (C::*)(P...)> {
    using Result = R;
    using Class = C;
    using Params = std::tuple<P...>;
};
template <class R, class C, class... P>
struct Signature<R (C::*)(P...) const> : Signature<R (C::*)(P...)> {};

// A parameter that receives the object the operation runs on (or a part of it).
template <class P>
constexpr bool isObjectParameter =
    std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>> &&
    (std::is_base_of_v<BridgeObject, std::decay_t<P>> ||
     requires { typename std::decay_t<P>::Owner; });

template <class P>
constexpr bool isScriptParameter =
    !std::is_same_v<std::decay_t<P>, CallContext> && !isObjectParameter<P>;

// For each parameter, its index among the script arguments.
template <class... P>
constexpr std::array<std::size_t, sizeof...(P) + 1> scriptIndexes() {
    std::array<std::size_t, sizeof...(P) + 1> indexes{};
    std::size_t next = 0, i = 0;
    ((indexes[i++] = next, next += isScriptParameter<P> ? 1 : 0), ...);
    (void)next;  // unused when there are no parameters
    return indexes;
}

template <class P, std::size_t Index>
decltype(auto) parameter(BridgeObject& object, const Args& args, CallContext& context) {
    using T = std::decay_t<P>;
    if constexpr (std::is_same_v<T, CallContext>)
        return static_cast<CallContext&>(context);
    else if constexpr (isObjectParameter<P>)
        return static_cast<T&>(resolve<T>(object));
    else
        return argument<P>(args, Index, context);
}

template <class F, class... P, std::size_t... I>
Value call(F&& run, std::tuple<P...>*, std::index_sequence<I...>, BridgeObject& object,
           const Args& args, CallContext& context) {
    constexpr auto indexes = scriptIndexes<P...>();
    using R = decltype(run(parameter<P, indexes[I]>(object, args, context)...));
    if constexpr (std::is_void_v<R>) {
        run(parameter<P, indexes[I]>(object, args, context)...);
        return undefinedValue();
    } else {
        return resultValue(run(parameter<P, indexes[I]>(object, args, context)...), context);
    }
}

template <class P>
const char* parameterKind() {
    using T = std::decay_t<P>;
    if constexpr (std::is_same_v<T, Options>)
        return "options";
    else if constexpr (std::is_same_v<T, Reply>)
        return "callback";
    else if constexpr (std::is_same_v<T, std::string> ||
                       std::is_same_v<T, std::optional<std::string>>)
        return "text";
    else if constexpr (std::is_same_v<T, bool>)
        return "boolean";
    else if constexpr (std::is_arithmetic_v<T>)
        return "number";
    else
        return "any";
}

template <class T>
struct ObjectResult : std::false_type {};
template <class C>
struct ObjectResult<std::shared_ptr<C>> : std::true_type {
    using Class = C;
};

template <class R>
void describeResult(OperationDoc& doc) {
    using T = std::decay_t<R>;
    if constexpr (std::is_void_v<T>) {
        doc.returns = "void";
    } else if constexpr (std::is_same_v<T, bool>) {
        doc.returns = "boolean";
    } else if constexpr (std::is_same_v<T, std::string>) {
        doc.returns = "string";
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        doc.returns = "string | null";
    } else if constexpr (std::is_arithmetic_v<T>) {
        doc.returns = "number";
    } else if constexpr (ObjectResult<T>::value) {
        using C = typename ObjectResult<T>::Class;
        if constexpr (requires { C::scriptClass(); }) doc.returnsClass = &C::scriptClass;
        doc.returns = "object";
    } else {
        doc.returns = "unknown";
    }
}

template <class R, class... P>
OperationDoc describeSignature(std::tuple<P...>*) {
    OperationDoc doc;
    ((isScriptParameter<P> ? doc.parameters.push_back({{}, parameterKind<P>()}) : void()), ...);
    describeResult<R>(doc);
    return doc;
}

template <class F, bool = std::is_member_function_pointer_v<F>>
struct HandlerSignature {
    using Type = Signature<F>;
};
template <class F>
struct HandlerSignature<F, false> {
    using Type = Signature<decltype(&F::operator())>;
};

}  // namespace detail

template <class F>
OperationDoc BridgeClass::shapeOf() {
    using S = typename detail::HandlerSignature<F>::Type;
    return detail::describeSignature<typename S::Result>(static_cast<typename S::Params*>(nullptr));
}

template <class F>
BridgeClass::Invoker BridgeClass::invoker(F handler) {
    if constexpr (std::is_convertible_v<F, Invoker> &&
                  std::is_invocable_r_v<Value, F, BridgeObject&, const Args&, CallContext&>) {
        return Invoker(std::move(handler));
    } else if constexpr (std::is_member_function_pointer_v<F>) {
        using S = detail::Signature<F>;
        using Params = typename S::Params;
        return [handler](BridgeObject& object, const Args& args, CallContext& context) -> Value {
            auto& self = resolve<typename S::Class>(object);
            auto run = [&](auto&&... values) -> decltype(auto) {
                return (self.*handler)(std::forward<decltype(values)>(values)...);
            };
            return detail::call(run, static_cast<Params*>(nullptr),
                                std::make_index_sequence<std::tuple_size_v<Params>>{}, object, args,
                                context);
        };
    } else {
        using S = detail::Signature<decltype(&F::operator())>;
        using Params = typename S::Params;
        return [handler](BridgeObject& object, const Args& args, CallContext& context) -> Value {
            auto run = [&](auto&&... values) -> decltype(auto) {
                return handler(std::forward<decltype(values)>(values)...);
            };
            return detail::call(run, static_cast<Params*>(nullptr),
                                std::make_index_sequence<std::tuple_size_v<Params>>{}, object, args,
                                context);
        };
    }
}

template <class F>
BridgeClass& BridgeClass::op(std::string selector, F handler) {
    OperationDoc shape = shapeOf<F>();
    return add(std::move(selector), std::nullopt, invoker(std::move(handler)), std::move(shape));
}

template <class F>
BridgeClass& BridgeClass::op(std::string selector, std::string scriptName, F handler) {
    OperationDoc shape = shapeOf<F>();
    return add(std::move(selector), std::move(scriptName), invoker(std::move(handler)),
               std::move(shape));
}

}  // namespace oriole::bridge
