// How an operation answers the page after it was called: by calling the callback the page
// named, either a global function by its name ("name(argument);" evaluated in the page) or a
// script function the page passed. An operation takes a `Reply` as a parameter and sends
// through it; it never builds callback text itself.
//
// While the page's call is being answered on the main thread, what is sent goes back with the
// call's answer and runs in the page before the call returns (the target is the bridge root's
// carrying target, `WebViewDelegate::webView()`, never the raw view). Sent from any other
// thread, or later, it is queued onto the main thread and runs in the order sent.
#pragma once

#include "core/script/ScriptFunction.h"
#include "core/script/ScriptTarget.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace oriole {

class Reply {
  public:
    /// Answers nothing.
    Reply() = default;
    /// To the global function `name` in the page `target` shows; an empty name answers nothing.
    Reply(std::weak_ptr<ScriptTarget> target, std::string name);
    /// To a script function the page passed; none answers nothing.
    explicit Reply(std::shared_ptr<ScriptFunction> function);

    /// Whether sending reaches a callback at all.
    bool empty() const;
    /// The callback's name ("" for a script function or none).
    const std::string& name() const { return name_; }

    /// Calls the callback with `value` (as its one argument). Thread-safe; see above for when
    /// it runs. A failure is logged, never raised.
    void send(const nlohmann::json& value) const;

    /// The script text that calls `name` with `value`: "name(argument);".
    static std::string callText(const std::string& name, const nlohmann::json& value);
    /// The script literal of a value: the value wrapped in a one-element array, serialised
    /// compactly, brackets removed; "null" when the value has no JSON form.
    static std::string argumentText(const nlohmann::json& value);

  private:
    void call(std::string argument) const;
    void callFunction(const nlohmann::json& value) const;

    std::weak_ptr<ScriptTarget> target_;
    std::string name_;
    // Kept script functions belong to the main thread: the last reference is dropped there.
    std::shared_ptr<ScriptFunction> function_;
};

}  // namespace oriole
