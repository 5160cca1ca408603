// ContentView's window services for its page's bridge objects: new windows, the screen's
// visible frame and the drop receiver.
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

}  // namespace oriole::gtk
