// ContentView's window services for its page's bridge objects: new windows, the screen's
// visible frame, the drop receiver and the user agent.
#include "platform/gtk/ContentView.h"
#include "platform/gtk/WindowController.h"

#include "core/runtime/GlibPtr.h"
#include "core/runtime/MainQueue.h"

namespace oriole::gtk {

std::unique_ptr<platform::PlatformWindow> ContentView::openWindow(
    const std::optional<std::string>& url) {
    // Without a URL the window stays empty.
    if (!url) return WindowController::initWithSpecURL(context_, "");
    return WindowController::initWithURL(context_, *url);
}

platform::PlatformWindow* ContentView::lastRequestedWindow() {
    return requestedWindow_.get();
}

void ContentView::setDropDelegate(std::weak_ptr<platform::DropDelegate> delegate) {
    webView_.exDelegate = std::move(delegate);
}

void ContentView::setCustomUserAgent(const std::string& userAgent) {
    // The engine hands the new settings to the page's web process, which is waiting for the
    // answer of the call that asked for it: applied once that call has its answer.
    GObjectPtr<WebKitWebView> view = retain(webView_.view());
    runOnMain([view = std::shared_ptr<WebKitWebView>(view.release(), GObjectDeleter()), userAgent] {
        WebKitSettings* settings = webkit_web_view_get_settings(view.get());
        if (userAgent.empty())
            ContentView::useStandardUserAgent(settings);
        else
            webkit_settings_set_user_agent(settings, userAgent.c_str());
    });
}

}  // namespace oriole::gtk
