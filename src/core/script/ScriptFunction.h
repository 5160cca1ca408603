// Script values that the bridge transport keeps for native code: a page's global script
// context and the script functions a page passed in.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace oriole {

/// The global script context of a page, as the bridge transport identifies it. Holding the
/// shared_ptr keeps the context (not the page) alive; native code never looks inside.
class ScriptContext {
  public:
    virtual ~ScriptContext() = default;
};

/// A script object (usually a function) that a page passed to native code. The transport keeps
/// the object protected from garbage collection while the shared_ptr lives. Main thread only.
///
/// Values cross as wire values: JSON plus the tagged objects {"$undefined":1}, {"$date":ms},
/// {"$fn":id} and {"$obj":id,"class":name}.
class ScriptFunction {
  public:
    virtual ~ScriptFunction() = default;
    /// Whether the object can be called.
    virtual bool isFunction() const = 0;
    /// Calls the function with `args` (wire values) and the global object as `this`; answers
    /// the wire value it returned, or nullopt when the page is gone.
    virtual std::optional<nlohmann::json> call(const std::vector<nlohmann::json>& args) = 0;
    /// Calls the function without waiting for it (its result is not wanted).
    virtual void post(const std::vector<nlohmann::json>& args) { call(args); }
};

}  // namespace oriole
