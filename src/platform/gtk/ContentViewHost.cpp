// ContentView's window services for its page's bridge objects: new windows, the screen's
// visible frame, the drop receiver and the user agent.
#include "platform/gtk/ContentView.h"
#include "platform/gtk/WindowController.h"

namespace oriole::gtk {

std::unique_ptr<platform::PlatformWindow> ContentView::openWindow(
    const std::optional<std::string>& url) {
    // Without a URL the window stays empty.
    if (!url) return WindowController::initWithSpecURL("");
    return WindowController::initWithURL(*url);
}

platform::PlatformWindow* ContentView::lastRequestedWindow() {
    return requestedWindow_.get();
}

void ContentView::setDropDelegate(std::weak_ptr<platform::DropDelegate> delegate) {
    webView_.exDelegate = std::move(delegate);
}

void ContentView::setCustomUserAgent(const std::string& userAgent) {
    WebKitSettings* settings = webkit_web_view_get_settings(webView_.view());
    if (userAgent.empty())
        webkit_settings_set_user_agent_with_application_details(settings, "Safari", nullptr);
    else
        webkit_settings_set_user_agent(settings, userAgent.c_str());
}

}  // namespace oriole::gtk
