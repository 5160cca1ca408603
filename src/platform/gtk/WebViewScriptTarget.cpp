#include "platform/gtk/WebViewScriptTarget.h"

namespace oriole::gtk {

WebViewScriptTarget::WebViewScriptTarget(WebKitWebView* view) : view_(view) {
    g_object_weak_ref(G_OBJECT(view_), forget, this);
}

WebViewScriptTarget::~WebViewScriptTarget() {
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

}  // namespace oriole::gtk
