/*
 * Delivers a value to a page callback on the main thread. send uses the kept script function when
 * there is one; otherwise it renders the value as a script literal and calls the named global
 * function. Work sent from other threads is queued with runOnMain. Each path looks at its target
 * again when the call runs, and failures are logged rather than raised.
 */
#include "core/script/Reply.h"

#include "core/runtime/Log.h"
#include "core/runtime/MainQueue.h"
#include "core/script/JsonText.h"

#include <exception>
#include <utility>

namespace oriole {
namespace {

// The callback convention's own name and source line, as its log lines give them.
constexpr const char* kEvalJsWithWebView = "+[UtilTool EvalJsWithWebView:callbackFunc:paramsDic:]";
constexpr int kEvalJsLine = 130;
constexpr const char* kArgumentsAsJSON = "+[UtilTool argumentsAsJSON:withDebug:]";
constexpr int kArgumentsAsJSONLine = 66;

void logEvaluationFailure(const char* what) {
    log::error("{}{} [Line {}] ", what, kEvalJsWithWebView, kEvalJsLine);
}

// The weak target is locked only when the call actually runs, so a page closed in the meantime
// receives nothing.
void callNow(const std::weak_ptr<ScriptTarget>& target, const std::string& name,
             const std::string& argument) {
    try {
        if (const auto strong = target.lock()) strong->callNamed(name, argument);
    } catch (const std::exception& e) {
        logEvaluationFailure(e.what());
    } catch (...) {
        logEvaluationFailure("unknown exception");
    }
}

// Drops a kept script function on the main thread, where its page lives.
std::shared_ptr<ScriptFunction> releasedOnMain(std::shared_ptr<ScriptFunction> function) {
    // Returns a second owner of the same object, whose deleter holds the original reference. When
    // the last copy of the returned pointer dies on any thread, the original is dropped on the
    // main thread, either directly or through a queued task.
    if (!function) return nullptr;
    ScriptFunction* raw = function.get();
    return std::shared_ptr<ScriptFunction>(
        raw, [kept = std::move(function)](ScriptFunction*) mutable {
            if (isMainThread())
                kept.reset();
            else
                runOnMain([kept = std::move(kept)]() mutable { kept.reset(); });
        });
}

}  // namespace

Reply::Reply(std::weak_ptr<ScriptTarget> target, std::string name)
    : target_(std::move(target)), name_(std::move(name)) {}

Reply::Reply(std::shared_ptr<ScriptFunction> function)
    : function_(releasedOnMain(std::move(function))) {}

bool Reply::empty() const {
    return function_ ? !function_->isFunction() : name_.empty();
}

std::string Reply::argumentText(const nlohmann::json& value) {
    // Wrapping the value lets anything, a bare string or number included, serialise as valid JSON;
    // stripping the brackets then leaves the literal. For example, "a" becomes ["a"], which
    // becomes "a" with its quotes.
    const nlohmann::json wrapped = nlohmann::json::array({value});
    if (!hasJSONForm(wrapped)) return "null";
    try {
        const std::string text = wrapped.dump();
        return text.substr(1, text.size() - 2);
    } catch (const std::exception& e) {
        log::error("utilTool argumentsAsJSON error = {}{} [Line {}] ", e.what(), kArgumentsAsJSON,
                   kArgumentsAsJSONLine);
        return "null";
    }
}

std::string Reply::callText(const std::string& name, const nlohmann::json& value) {
    return name + "(" + argumentText(value) + ");";
}

void Reply::send(const nlohmann::json& value) const {
    // A kept script function takes precedence over any name.
    if (function_) {
        callFunction(value);
        return;
    }
    if (name_.empty()) return;
    try {
        call(argumentText(value));
    } catch (const std::exception& e) {
        logEvaluationFailure(e.what());
    }
}

void Reply::call(std::string argument) const {
    // This early check avoids queueing a task for a page that is already gone; callNow checks
    // again when the call runs.
    if (target_.expired()) return;
    if (isMainThread())
        callNow(target_, name_, argument);
    else
        runOnMain([target = target_, name = name_, argument = std::move(argument)] {
            callNow(target, name, argument);
        });
}

void Reply::callFunction(const nlohmann::json& value) const {
    // The lambda holds its own copies of the function and the value, which keeps the function
    // alive until the queued call runs.
    auto call = [function = function_, value] {
        try {
            if (function->isFunction()) function->post({value});
        } catch (const std::exception& e) {
            logEvaluationFailure(e.what());
        }
    };
    if (isMainThread())
        call();
    else
        runOnMain(std::move(call));
}

}  // namespace oriole
