#include "core/script/LibCallbackService.h"

#include "core/runtime/Log.h"
#include "core/UtilTool.h"
#include "core/script/ValueConv.h"

#include <exception>
#include <utility>

namespace oriole {
namespace {

constexpr const char* kReceivePluginNotification =
    "-[LibCallbackService receivePluginNotification:]";
constexpr const char* kTaskService =
    "-[LibCallbackService taskService:didPassBackInfo:withCallback:]";

// A text member as "%@" renders it; the empty text when absent, so that no call is made.
std::string memberText(const nlohmann::json& dictionary, const char* key) {
    const auto it = dictionary.find(key);
    if (it == dictionary.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

LibCallbackService::LibCallbackService(std::weak_ptr<ScriptTarget> webView,
                                       NotificationCenter& center)
    : webView_(std::move(webView)), center_(center) {
    // The observer keeps its own copy of the weak web view, not `this`: a post already running
    // on another thread when this service goes away only reaches a page that may be gone.
    token_ = center_.addObserver(
        kPluginSendMessageAndInfoNotification,
        [webView = webView_](const Notification& notification) { deliver(webView, notification); });
}

LibCallbackService::LibCallbackService(std::weak_ptr<ScriptTarget> webView)
    : LibCallbackService(std::move(webView), NotificationCenter::defaultCenter()) {}

LibCallbackService::~LibCallbackService() {
    center_.removeObserver(token_);
}

void LibCallbackService::receivePluginNotification(const Notification& notification) {
    deliver(webView_, notification);
}

void LibCallbackService::deliver(const std::weak_ptr<ScriptTarget>& webView,
                                 const Notification& notification) {
    const nlohmann::json& object = notification.object;
    if (!object.is_object()) return;
    try {
        const nlohmann::json data = object.contains("data") ? object["data"] : nlohmann::json();
        const std::string passback = memberText(object, "passback");
        const auto service = object.find("service");
        log::info("[MainThread]##Notice by {}  #####  {} [Line {}] ",
                  service == object.end() ? describe(nullptr) : describe(&*service),
                  kReceivePluginNotification, 44);
        UtilTool::EvalJsWithWebView(webView, passback, data);
    } catch (const std::exception& e) {
        log::error("{} [Line {}] error = {}", kReceivePluginNotification, __LINE__, e.what());
    }
}

void LibCallbackService::taskService(const std::string& reporterClassName,
                                     const nlohmann::json& info, const std::string& callback) {
    log::info("Notice by {}  #####  {} [Line {}] ", reporterClassName, kTaskService, 54);
    UtilTool::EvalJsWithWebView(webView_, callback, info);
}

}  // namespace oriole
