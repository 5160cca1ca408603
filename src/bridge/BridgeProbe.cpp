/*
 * Builds the probe's script class table once and implements the probe members that need the page
 * or another thread. The table maps each selector, some with a separate script name, to a member
 * function. Members that reach the page do so through the call context's delegate; keep answers
 * false and evaluateDirect and fireDetail do nothing when the call carries no delegate.
 * callbackStorm and postPluginNotification do their work on detached threads, so the call returns
 * before any callback or notification is delivered.
 */
#include "bridge/BridgeProbe.h"

#include "bridge/WebViewDelegate.h"
#include "core/AppContext.h"
#include "core/runtime/NotificationCenter.h"
#include "core/script/JSEventHelper.h"

#include <thread>

namespace oriole::bridge {

std::shared_ptr<BridgeObject> BridgeProbe::create(WebViewDelegate&) {
    return std::make_shared<BridgeProbe>();
}

const BridgeClass& BridgeProbe::bridgeClass() const {
    return scriptClass();
}

const BridgeClass& BridgeProbe::scriptClass() {
    // The table is filled by a function-local static initializer, so it is built once, on the
    // first call, and every later call returns the same object; a selector followed by a second
    // text is exposed to script under that shorter name, for example "echo:" as "echo".
    static BridgeClass& cls = []() -> BridgeClass& {
        static BridgeClass c("BridgeProbe");
        c.op("noop", &BridgeProbe::noop)
            .op("echo:", "echo", &BridgeProbe::echo)
            .op("wire:", "wire", &BridgeProbe::wire)
            .op("setStored:", &BridgeProbe::setStored)
            .op("keep:", "keep", &BridgeProbe::keep)
            .op("callKept", &BridgeProbe::callKept)
            .op("callbackStorm:count:", "callbackStorm", &BridgeProbe::callbackStorm)
            .op("fireDetail:detail:", "fireDetail", &BridgeProbe::fireDetail)
            .op("postPluginNotification:", "postPluginNotification",
                &BridgeProbe::postPluginNotification)
            .op("callBack:with:", "callBack", &BridgeProbe::callBack)
            .op("evaluateDirect:count:", "evaluateDirect", &BridgeProbe::evaluateDirect)
            .op("stored", &BridgeProbe::stored);
        return c;
    }();
    return cls;
}

}  // namespace oriole::bridge

namespace oriole::bridge {

namespace {
WebViewDelegate* delegateOf(CallContext& context) {
    return context.delegate;
}
}  // namespace

bool BridgeProbe::keep(const Value& function, CallContext& context) {
    auto* delegate = delegateOf(context);
    if (!delegate) return false;
    // Assigning replaces any function kept earlier, which the old unique_ptr then destroys.
    kept_ = CallbackDelegate::initWithContext(nullptr, delegate->adoptFunction(function));
    return kept_ != nullptr;
}

Value BridgeProbe::callKept() {
    if (!kept_) return nullptr;
    // The last element uses the "$date" wire form that the header describes as a date; the answer
    // is whatever the script function returned, or null when nothing is kept.
    return kept_->callWithParams(
        {"text", 42.5, {{"k", "v"}, {"n", 1}}, {{"$date", 1700000000123}}});
}

void BridgeProbe::callbackStorm(const std::string& name, double count, CallContext& context) {
    // Without a delegate the target is an empty weak reference; a weak reference also does not
    // keep the web view alive for the detached thread.
    auto target =
        delegateOf(context) ? delegateOf(context)->webView() : std::weak_ptr<ScriptTarget>();
    // The count is truncated to a whole number, so 3.7 sends three callbacks with i = 0, 1 and 2,
    // and zero or a negative count sends none.
    std::thread([target, name, n = static_cast<long>(count)] {
        const Reply reply(target, name);
        for (long i = 0; i < n; ++i) reply.send({{"i", i}});
    }).detach();
}

void BridgeProbe::evaluateDirect(const std::string& name, double count, CallContext& context) {
    // The web view is locked on the calling thread and every script is evaluated there; if the
    // view is gone nothing is evaluated.
    auto target = delegateOf(context) ? delegateOf(context)->webView().lock() : nullptr;
    if (!target) return;
    for (long i = 0; i < static_cast<long>(count); ++i)
        target->evaluateScript(Reply::callText(name, Value{{"i", i}}));
}

void BridgeProbe::fireDetail(const std::string& event, const std::string& detail,
                             CallContext& context) {
    if (auto* delegate = delegateOf(context))
        JSEventHelper::triggerEvent(event, JSEventHelper::ForDetail{detail}, delegate->webView());
}

void BridgeProbe::callBack(const Reply& reply, const Value& value) {
    reply.send(value);
}

void BridgeProbe::postPluginNotification(const Value& object, CallContext& context) {
    // The value and the notification center are copied into the thread, so the post happens after
    // this call has returned.
    std::thread([object, center = context.app->notifications] {
        center->post(kPluginSendMessageAndInfoNotification, object);
    }).detach();
}

}  // namespace oriole::bridge
