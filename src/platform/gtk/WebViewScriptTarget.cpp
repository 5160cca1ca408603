/*
 * Drives a WebKitWebView from native code while holding it only by a weak reference. When the view
 * is finalized, forget sets view_ to null, and every later call returns without effect. Short
 * arguments go through the base class's script path; long ones are sent to the web process as a
 * user message that carries raw bytes.
 */
#include "platform/gtk/WebViewScriptTarget.h"

#include "core/runtime/GlibPtr.h"
#include "core/script/BridgeProtocol.h"

namespace oriole::gtk {

WebViewScriptTarget::WebViewScriptTarget(WebKitWebView* view) : view_(view) {
    g_object_weak_ref(G_OBJECT(view_), forget, this);
}

WebViewScriptTarget::~WebViewScriptTarget() {
    // The weak reference is removed only while the view lives; once forget has run, GLib has
    // already dropped it.
    if (view_) g_object_weak_unref(G_OBJECT(view_), forget, this);
}

void WebViewScriptTarget::forget(gpointer self, GObject*) {
    static_cast<WebViewScriptTarget*>(self)->view_ = nullptr;
}

void WebViewScriptTarget::evaluateScript(const std::string& script) {
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A long argument goes to the page's extension as data, which parses it as JSON: the engine
// compiles script text many times slower than it parses JSON.
void WebViewScriptTarget::callNamed(const std::string& name, const std::string& argumentJson) {
    if (!view_) return;
    // A name with an embedded NUL or invalid UTF-8 cannot become a GVariant string, so it takes
    // the script path too.
    if (argumentJson.size() < bridge::kBulkText || name.find('\0') != std::string::npos ||
        !g_utf8_validate(name.c_str(), -1, nullptr)) {
        ScriptTarget::callNamed(name, argumentJson);
        return;
    }
    GBytesPtr bytes(g_bytes_new(argumentJson.data(), argumentJson.size()));
    GVariant* argument = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes.get(), TRUE);
    webkit_web_view_send_message_to_page(
        view_,
        webkit_user_message_new("oriole.callNamed",
                                g_variant_new("(s@ay)", name.c_str(), argument)),
        nullptr, nullptr, nullptr);
}

}  // namespace oriole::gtk
