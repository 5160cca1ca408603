// The script API's own names for the callback convention. Native code answers the page through
// a `Reply` (core/script/Reply.h); these remain as the class methods the text names, and send
// through one.
#pragma once

#include "core/script/ScriptTarget.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace oriole {

class UtilTool {
  public:
    /// The script callback convention: evaluates "name(argument);" in the web view, where the
    /// argument is argumentsAsJSON(paramsDic). An empty name or no web view: nothing. On the
    /// main thread the text is evaluated before this returns; on any other thread it is queued
    /// onto the main queue, in order.
    static void EvalJsWithWebView(std::weak_ptr<ScriptTarget> webView,
                                  const std::string& callbackFunc, const nlohmann::json& paramsDic);
    /// The same call text, evaluated at once (main thread only; from another thread it is
    /// queued), then logged.
    static void EvalJsWithWebViewNormal(std::weak_ptr<ScriptTarget> webView,
                                        const std::string& callbackFunc,
                                        const nlohmann::json& paramsDic);
    /// Builds the call text on the default-priority background queue, stores the web view in
    /// the shared instance's refWebView and has the main thread evaluate it in that same web
    /// view (not whatever refWebView holds by then), the worker waiting until that is done.
    /// Returns at once. An empty name: nothing.
    static void EvalJsWithWebViewOpt(std::weak_ptr<ScriptTarget> webView,
                                     const std::string& callbackFunc,
                                     const nlohmann::json& paramsDic);

    /// The script literal of a value: the value wrapped in a one-element array, serialised
    /// compactly, brackets removed. "null" when the value has no JSON form.
    static std::string argumentsAsJSON(const nlohmann::json& value, bool withDebug = false);

    /// The shared instance, created on first use, never released.
    static UtilTool& instance();

    /// The web view of the last background evaluation (none at first).
    std::weak_ptr<ScriptTarget> refWebView() const;
    void setRefWebView(std::weak_ptr<ScriptTarget> webView);
    /// Created empty; nothing reads it.
    std::vector<std::string> jsStringList;

    /// Evaluates `script` in refWebView. Main thread only.
    void mainThreadEvaluatingJavaScript(const std::string& script);

  private:
    UtilTool() = default;

    mutable std::mutex mutex_;
    std::weak_ptr<ScriptTarget> refWebView_;
};

}  // namespace oriole
