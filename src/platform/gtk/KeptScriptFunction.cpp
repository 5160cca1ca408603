/*
 * Calls a page-side function, known by a numeric id, by sending "oriole.call" user messages that
 * carry the id and the JSON argument array to the view's page. Destruction sends "oriole.release"
 * with the id. A weak reference on the view sets view_ to null when the view is finalized; after
 * that, post and call do nothing and isFunction reports false. call waits up to five seconds for
 * the reply by iterating the default main context. While the page bridge reports that it is
 * answering the page, call only sends and waits for nothing.
 */
#include "platform/gtk/KeptScriptFunction.h"

#include "platform/gtk/WebEngine.h"

#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"

namespace oriole::gtk {
namespace {

constexpr guint kReplyTimeoutMs = 5000;

// State shared between call and the reply callback. Shared ownership keeps it valid when the reply
// arrives after call has returned.
struct PendingReply {
    bool done = false;
    std::optional<nlohmann::json> result;
};

}  // namespace

KeptScriptFunction::KeptScriptFunction(WebKitWebView* view, std::uint64_t id)
    : view_(view), id_(id) {
    // forget then clears view_ when the view is finalized, so a dead view is never messaged.
    g_object_weak_ref(G_OBJECT(view_), forget, this);
}

// The weak reference is removed first, since otherwise forget would later write into this
// destroyed object. With the view already gone, neither step is needed.
KeptScriptFunction::~KeptScriptFunction() {
    if (!view_) return;
    g_object_weak_unref(G_OBJECT(view_), forget, this);
    webkit_web_view_send_message_to_page(
        view_, webkit_user_message_new("oriole.release", g_variant_new_uint64(id_)), nullptr,
        nullptr, nullptr);
}

void KeptScriptFunction::forget(gpointer self, GObject*) {
    static_cast<KeptScriptFunction*>(self)->view_ = nullptr;
}

// Compact JSON that keeps non-ASCII text as is and replaces invalid UTF-8 rather than throwing.
// Example: args {1, "a"} give the text [1,"a"] in a (ts) tuple with the id.
WebKitUserMessage* KeptScriptFunction::callMessage(const std::vector<nlohmann::json>& args) const {
    const std::string text =
        nlohmann::json(args).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return webkit_user_message_new("oriole.call",
                                   g_variant_new("(ts)", static_cast<guint64>(id_), text.c_str()));
}

void KeptScriptFunction::post(const std::vector<nlohmann::json>& args) {
    if (view_)
        webkit_web_view_send_message_to_page(view_, callMessage(args), nullptr, nullptr, nullptr);
}

std::optional<nlohmann::json> KeptScriptFunction::call(const std::vector<nlohmann::json>& args) {
    if (!view_) return std::nullopt;
    WebKitUserMessage* message = callMessage(args);
    // While the bridge is answering the page, the message goes out with no reply awaited, and the
    // caller gets no value.
    if (auto* bridge = WebEngine::pageBridge(); bridge && bridge->isAnsweringPage()) {
        webkit_web_view_send_message_to_page(view_, message, nullptr, nullptr, nullptr);
        return std::nullopt;
    }
    // The page answers on its own schedule; the main loop keeps running while we wait, as it
    // does for a modal dialog.
    auto pending = std::make_shared<PendingReply>();
    // A heap copy of the shared pointer travels as user data; the callback takes it back into a
    // unique_ptr and frees it.
    auto* keep = new std::shared_ptr<PendingReply>(pending);
    webkit_web_view_send_message_to_page(
        view_, message, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<PendingReply>> state(
                static_cast<std::shared_ptr<PendingReply>*>(data));
            GObjectPtr<WebKitUserMessage> reply(webkit_web_view_send_message_to_page_finish(
                WEBKIT_WEB_VIEW(source), result, nullptr));
            PendingReply& pending = **state;
            // Set even when the send failed and `reply` is null, so the wait loop ends at once
            // instead of running to the deadline.
            pending.done = true;
            GVariant* parameters =
                reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
            if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) return;
            // Parsing does not throw: invalid text gives a discarded value, which is not an object
            // and leaves the result empty.
            auto answer =
                nlohmann::json::parse(g_variant_get_string(parameters, nullptr), nullptr, false);
            // {"result": x} gives x. {"error": e} is logged and gives nothing. Any other object,
            // e.g. {}, gives the {"$undefined": 1} marker. A non-object gives nothing.
            if (answer.is_object() && answer.contains("result"))
                pending.result = answer["result"];
            else if (answer.is_object() && answer.contains("error"))
                log::warn("kept script function failed: {}", answer["error"].dump());
            else if (answer.is_object())
                pending.result = nlohmann::json{{"$undefined", 1}};
        },
        keep);
    // The deadline is in microseconds: 5000 ms × 1000 = 5,000,000 µs after now.
    const gint64 deadline = g_get_monotonic_time() + gint64(kReplyTimeoutMs) * 1000;
    // Each iteration may block until some event arrives, and other sources (other callbacks
    // included) run meanwhile. Time is checked only between iterations.
    while (!pending->done && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    if (!pending->done) log::warn("kept script function did not answer in time");
    // On timeout the result is empty. A late reply still reaches the callback, which writes only
    // into the shared state that it keeps alive.
    return pending->result;
}

}  // namespace oriole::gtk
