#include "core/UtilTool.h"

#include "core/runtime/Log.h"
#include "core/runtime/MainQueue.h"
#include "core/script/JsonText.h"

#include <exception>
#include <future>
#include <mutex>
#include <utility>

namespace oriole {
namespace {

constexpr const char* kEvalJsWithWebView = "+[UtilTool EvalJsWithWebView:callbackFunc:paramsDic:]";
constexpr const char* kEvalJsWithWebViewNormal =
    "+[UtilTool EvalJsWithWebViewNormal:callbackFunc:paramsDic:]";
constexpr const char* kArgumentsAsJSON = "+[UtilTool argumentsAsJSON:withDebug:]";

std::string callText(const std::string& callbackFunc, const nlohmann::json& paramsDic) {
    return callbackFunc + "(" + UtilTool::argumentsAsJSON(paramsDic) + ");";
}

// Evaluates the call text, logging a failure the way the callback convention does.
void evaluateCall(const std::weak_ptr<ScriptTarget>& webView, const std::string& text) {
    try {
        if (const auto target = webView.lock()) target->evaluateScript(text);
    } catch (const std::exception& e) {
        log::error("{}{} [Line {}] ", e.what(), kEvalJsWithWebView, 130);
    } catch (...) {
        log::error("{}{} [Line {}] ", "unknown exception", kEvalJsWithWebView, 130);
    }
}

}  // namespace

void UtilTool::EvalJsWithWebView(std::weak_ptr<ScriptTarget> webView,
                                 const std::string& callbackFunc, const nlohmann::json& paramsDic) {
    if (callbackFunc.empty()) return;
    try {
        std::string text = callText(callbackFunc, paramsDic);
        if (webView.expired()) return;
        if (isMainThread()) {
            evaluateCall(webView, text);
            return;
        }
        runOnMain([webView = std::move(webView), text = std::move(text)] {
            evaluateCall(webView, text);
        });
    } catch (const std::exception& e) {
        log::error("{}{} [Line {}] ", e.what(), kEvalJsWithWebView, 130);
    }
}

void UtilTool::EvalJsWithWebViewNormal(std::weak_ptr<ScriptTarget> webView,
                                       const std::string& callbackFunc,
                                       const nlohmann::json& paramsDic) {
    if (callbackFunc.empty()) return;
    try {
        std::string text = callText(callbackFunc, paramsDic);
        if (isMainThread())
            evaluateIn(webView, text);
        else
            runOnMain([webView, text] { evaluateIn(webView, text); });
        log::debug("jsString = [\n{} \n]{} [Line {}] ", text, kEvalJsWithWebViewNormal, 157);
    } catch (const std::exception& e) {
        log::error("{} [Line {}] error = {}", kEvalJsWithWebViewNormal, __LINE__, e.what());
    }
}

void UtilTool::EvalJsWithWebViewOpt(std::weak_ptr<ScriptTarget> webView,
                                    const std::string& callbackFunc,
                                    const nlohmann::json& paramsDic) {
    if (callbackFunc.empty()) return;
    oriole::runInBackground([webView = std::move(webView), callbackFunc, paramsDic] {
        const std::string text = callText(callbackFunc, paramsDic);
        instance().setRefWebView(webView);
        log::debug("jsString = [\n{} \n]", text);
        // The worker waits; the main thread never does.
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        // The shared refWebView is only a record: another call may replace it before the main
        // thread runs this one, so each evaluation goes to the web view it was made for.
        runOnMain([webView, text, done] {
            evaluateIn(webView, text);
            done->set_value();
        });
        finished.wait();
    });
}

std::string UtilTool::argumentsAsJSON(const nlohmann::json& value, bool /*withDebug*/) {
    const nlohmann::json wrapped = nlohmann::json::array({value});
    if (!hasJSONForm(wrapped)) return "null";
    try {
        const std::string text = wrapped.dump();
        return text.substr(1, text.size() - 2);
    } catch (const std::exception& e) {
        log::error("utilTool argumentsAsJSON error = {}{} [Line {}] ", e.what(), kArgumentsAsJSON,
                   66);
        return "null";
    }
}

UtilTool& UtilTool::instance() {
    static UtilTool* shared = new UtilTool;
    return *shared;
}

std::weak_ptr<ScriptTarget> UtilTool::refWebView() const {
    std::lock_guard lock(mutex_);
    return refWebView_;
}

void UtilTool::setRefWebView(std::weak_ptr<ScriptTarget> webView) {
    std::lock_guard lock(mutex_);
    refWebView_ = std::move(webView);
}

void UtilTool::mainThreadEvaluatingJavaScript(const std::string& script) {
    evaluateIn(refWebView(), script);
}

}  // namespace oriole