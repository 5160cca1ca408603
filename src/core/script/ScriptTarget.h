// Something that evaluates script text in its page's main frame: the web view of a window.
#pragma once

#include "core/runtime/Log.h"

#include <exception>
#include <memory>
#include <string>

namespace oriole {

/// A web view as native code sees it when answering the page. Native code holds it as
/// std::weak_ptr<ScriptTarget>; evaluating into one that is gone is a silent no-op.
class ScriptTarget {
  public:
    virtual ~ScriptTarget() = default;
    /// Evaluates `script` in the page's main frame; the result is not used. Main thread only.
    virtual void evaluateScript(const std::string& script) = 0;
    /// Calls the global function `name` with the value of `argumentJson`, as evaluating
    /// "name(argument);" would. A target may carry long arguments another way than as script
    /// text. Main thread only.
    virtual void callNamed(const std::string& name, const std::string& argumentJson) {
        evaluateScript(name + "(" + argumentJson + ");");
    }
};

/// Evaluates `script` in the target when it is still alive; nothing otherwise. An exception
/// from the target is logged, never passed on. Main thread only.
inline void evaluateIn(const std::weak_ptr<ScriptTarget>& target, const std::string& script) {
    const auto strong = target.lock();
    if (!strong) return;
    try {
        strong->evaluateScript(script);
    } catch (const std::exception& e) {
        log::error("evaluateScript error = {}", e.what());
    } catch (...) {
        log::error("evaluateScript error = unknown exception");
    }
}

}  // namespace oriole
