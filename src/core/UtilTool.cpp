/*
 * Sends script callbacks to a web view by building a Reply from the target and the callback name,
 * then sending the parameters through it. The Opt path builds the text on a background worker,
 * records the web view in the shared instance, has the main thread evaluate it, and blocks that
 * worker until the evaluation is done. refWebView_ is read and written only under mutex_.
 */
#include "core/UtilTool.h"

#include "core/runtime/Log.h"
#include "core/runtime/MainQueue.h"
#include "core/script/Reply.h"

#include <future>
#include <utility>

namespace oriole {
namespace {

// Log tag and line number appended to each debug line that the Normal variant writes.
constexpr const char* kEvalJsWithWebViewNormal =
    "+[UtilTool EvalJsWithWebViewNormal:callbackFunc:paramsDic:]";
constexpr int kEvalJsWithWebViewNormalLine = 157;

}  // namespace

void UtilTool::EvalJsWithWebView(std::weak_ptr<ScriptTarget> webView,
                                 const std::string& callbackFunc, const nlohmann::json& paramsDic) {
    Reply(std::move(webView), callbackFunc).send(paramsDic);
}

void UtilTool::EvalJsWithWebViewNormal(std::weak_ptr<ScriptTarget> webView,
                                       const std::string& callbackFunc,
                                       const nlohmann::json& paramsDic) {
    // An empty callback name returns before anything is sent or logged.
    if (callbackFunc.empty()) return;
    Reply(std::move(webView), callbackFunc).send(paramsDic);
    log::debug("jsString = [\n{} \n]{} [Line {}] ", Reply::callText(callbackFunc, paramsDic),
               kEvalJsWithWebViewNormal, kEvalJsWithWebViewNormalLine);
}

void UtilTool::EvalJsWithWebViewOpt(std::weak_ptr<ScriptTarget> webView,
                                    const std::string& callbackFunc,
                                    const nlohmann::json& paramsDic) {
    if (callbackFunc.empty()) return;
    // The lambda captures its own copies of the name and parameters, because the worker outlives
    // the caller's references.
    oriole::runInBackground([webView = std::move(webView), callbackFunc, paramsDic] {
        const std::string text = Reply::callText(callbackFunc, paramsDic);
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
        // Only this worker blocks, and it waits until the main-thread task has set the promise.
        finished.wait();
    });
}

std::string UtilTool::argumentsAsJSON(const nlohmann::json& value, bool /*withDebug*/) {
    return Reply::argumentText(value);
}

UtilTool& UtilTool::instance() {
    // The instance is allocated with new and never deleted, so the reference stays valid for the
    // rest of the process.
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
    // Reads the recorded web view under the lock, then evaluates outside it.
    evaluateIn(refWebView(), script);
}

}  // namespace oriole
