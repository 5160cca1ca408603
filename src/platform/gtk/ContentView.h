// The window's content: the main menu bar (main window only) above the web view, which it
// configures, keeps sized to the window, and serves as the page's delegate (dialogs, file
// inputs, context menu, new windows).
#pragma once

#include "core/runtime/GlibPtr.h"

#include "platform/WebViewHost.h"
#include "platform/gtk/MainWebView.h"
#include "platform/gtk/WebViewScriptTarget.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

namespace oriole {
struct AppContext;
}  // namespace oriole

namespace oriole::gtk {

class WindowController;

class ContentView : public platform::WebViewHost {
  public:
    /// A view of the application `context` describes. `related` is the web view whose page
    /// asked for this one (window.open), or nullptr.
    explicit ContentView(const AppContext& context, WebKitWebView* related = nullptr);
    ~ContentView() override;
    ContentView(const ContentView&) = delete;
    ContentView& operator=(const ContentView&) = delete;

    /// Web engine configuration of the web view (settings, storage, user agent, background).
    void awakeFromNib();
    /// Gives `settings` the engine's standard user agent with one "Safari/" product: the
    /// application name the preferences ask for is added only when the engine's own text
    /// lacks it.
    static void useStandardUserAgent(WebKitSettings* settings);
    /// Puts the menu bar above the web view.
    void setMenuBar(GtkWidget* menuBar);
    GtkWidget* menuBar() const { return menuBar_; }

    /// Keeps the web view filling the window below the title bar (all of it in full screen)
    /// and tells the page with an "orientationchange" event.
    void resizeWebView(GtkWindow* window, bool fullScreen);
    void windowResized(GtkWindow* window, bool fullScreen) { resizeWebView(window, fullScreen); }

    GtkWidget* widget() const { return box_; }
    MainWebView& webView() { return webView_; }
    std::shared_ptr<WebViewScriptTarget> scriptTarget() const { return scriptTarget_; }
    /// The window a page opened with window.open (at most one is kept).
    WindowController* requestedWindow() const { return requestedWindow_.get(); }

    /// The controller whose window shows this view (set by the controller).
    void setController(WindowController* controller) { controller_ = controller; }
    /// The application's services: its name titles the page's dialogs, and the windows the
    /// page opens get them too.
    const AppContext& context() const { return context_; }
    // platform::WebViewHost
    platform::PlatformWindow* window() override;
    platform::PlatformWindow* lastRequestedWindow() override;
    platform::PlatformWindow* mainWindow() override;
    std::shared_ptr<ScriptFunction> keptFunction(std::uint64_t id) override;
    // Window services, in ContentViewHost.cpp.
    std::unique_ptr<platform::PlatformWindow> openWindow(
        const std::optional<std::string>& url) override;
    void setDropDelegate(std::weak_ptr<platform::DropDelegate> delegate) override;
    void setCustomUserAgent(const std::string& userAgent) override;

  private:
    void connectDelegateSignals();
    /// Keeps the window the page opened last (replacing the one before).
    void keepRequestedWindow(std::unique_ptr<WindowController> window);
    /// Lets the window a page opened go once its page closed it.
    void releaseRequestedWindow(WindowController* closed);
    GtkWindow* toplevel() const;

    const AppContext& context_;
    GtkWidget* box_;
    GtkWidget* menuBar_ = nullptr;
    MainWebView webView_;
    std::shared_ptr<WebViewScriptTarget> scriptTarget_;
    std::shared_ptr<void> delegate_;
    std::unique_ptr<WindowController> requestedWindow_;
    WindowController* controller_ = nullptr;
    WindowController* closedRequest_ = nullptr;
    guint releaseIdle_ = 0;
    // Last, so its handlers go before anything they use.
    std::vector<SignalConnection> connections_;
};

}  // namespace oriole::gtk
