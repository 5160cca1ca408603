// Objects that keep a page's global script context, and a script function that the page passed
// in, and call that function later with native values converted to script values.
//
// Script values cross as wire values: JSON plus the tagged objects {"$undefined":1},
// {"$date":ms}, {"$fn":id} and {"$obj":id,"class":name}. Native values are JSON as well, a
// native date written {"$date":ms} and native data as a binary value.
#pragma once

#include "core/script/ScriptFunction.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace oriole {

/// Base of the objects that belong to one page's script context.
class Command {
  public:
    explicit Command(std::shared_ptr<ScriptContext> context) : context(std::move(context)) {}
    virtual ~Command() = default;

    /// The page's global script context, kept while the object lives.
    std::shared_ptr<ScriptContext> context;
};

/// Calls a kept script function. Main thread only (the script engine's thread).
class CallbackDelegate : public Command {
  public:
    CallbackDelegate(std::shared_ptr<ScriptContext> context,
                     std::shared_ptr<ScriptFunction> callback)
        : Command(std::move(context)), callback(std::move(callback)) {}

    /// A delegate for `callback`, or none when there is no callback (the page passed none or
    /// undefined).
    static std::unique_ptr<CallbackDelegate> initWithContext(
        std::shared_ptr<ScriptContext> context, std::shared_ptr<ScriptFunction> callback);

    /// The kept script object; the transport protects it while this reference lives.
    std::shared_ptr<ScriptFunction> callback;

    /// Calls the function with no arguments and answers its result as a native value.
    nlohmann::json call();
    /// Calls the function with the converted values, in order, and answers its result as a
    /// native value. No function: the call is skipped and the answer is null (none); a missing
    /// callback is also logged as "Callback required".
    nlohmann::json callWithParams(const std::vector<nlohmann::json>& params);
    /// Calls the function with the converted values without waiting for it (its result is not
    /// wanted), as a desktop event does. No function: logged as "Callback required".
    void postWithParams(const std::vector<nlohmann::json>& params);

    /// Script → native: booleans stay booleans, numbers become doubles, strings stay texts;
    /// undefined, null and every object (arrays, dates, functions, handles) become null (none).
    /// A value of no script type is logged as "Invalid JavaScript type" and becomes null.
    static nlohmann::json objectFromValue(const nlohmann::json& value);
    /// Native → script: null, texts, numbers (booleans as 1 or 0), dictionaries and lists
    /// (converted recursively) and dates; anything else is logged as "Warning: unknown object
    /// type for: %@" and becomes undefined.
    static nlohmann::json valueFromObject(const nlohmann::json& object);
};

}  // namespace oriole
