// A shell window: GtkWindow with a client-side title bar and a ContentView, loading one URL.
#pragma once

#include "core/runtime/GlibPtr.h"
#include "platform/Window.h"
#include "platform/gtk/ContentView.h"

#include <gtk/gtk.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oriole {
class Bundle;
struct AppContext;
}  // namespace oriole

namespace oriole::gtk {

/// A window of the application `context` describes: its name titles the window and its
/// defaults keep the frame; the windows its page opens get the same context.
class WindowController : public platform::PlatformWindow {
  public:
    /// Resolves `text` against the bundle's resources directory: a file URL is loaded as such,
    /// anything else is read as an absolute URL.
    static std::unique_ptr<WindowController> initWithURL(const AppContext& context,
                                                         const std::string& text);
    /// The URL a start page text names: absolute URLs as they are, anything else relative to
    /// the bundle's resources folder.
    static std::string resolveURL(const Bundle& bundle, const std::string& text);
    /// Loads `url` unchanged.
    static std::unique_ptr<WindowController> initWithSpecURL(const AppContext& context,
                                                             const std::string& url);
    /// A window for a page's new-window request: its web view shares `related`'s web process,
    /// and the engine loads the request into it; the window shows when the page is ready.
    static std::unique_ptr<WindowController> initWithRequest(const AppContext& context,
                                                             const std::string& url,
                                                             WebKitWebView* related);

    ~WindowController() override;
    WindowController(const WindowController&) = delete;
    WindowController& operator=(const WindowController&) = delete;

    /// The URL the window loads (empty when none).
    const std::string& url() const { return url_; }
    GtkWindow* window() const { return window_; }
    ContentView& contentView() { return *contentView_; }
    WebKitWebView* webView() const { return contentView_->webView().view(); }
    GtkWidget* headerBar() const { return headerBar_; }

    void showWindow() override;
    /// Restores the frame saved under `name` and saves the frame there whenever it changes.
    void setFrameAutosaveName(const std::string& name);
    void setAccelGroup(GtkAccelGroup* group);

    /// Called when the user closes the window; answer true to let it close (hide).
    std::function<bool()> onShouldClose;
    /// Called after the window was hidden by a close.
    std::function<void()> onWillClose;
    /// Called after the page of a window it opened closed it (window.close()), once the window
    /// is hidden: its owner lets it go. Without it the window stays, hidden, as after a close.
    std::function<void()> onClosedByPage;
    /// Called after any window of the shell was closed, by the user or by its page, once it is
    /// hidden and its own onWillClose has run.
    static void setWindowDidClose(std::function<void()> hook);

    bool isFullScreen() const { return fullScreen_; }
    bool hasShadow() const { return hasShadow_; }
    bool isButtonHidden(platform::WindowButton button) const;
    std::optional<platform::Size> contentAspectRatio() const { return aspect_; }
    /// Sets the window's height so that the page area keeps the content aspect ratio.
    void keepContentAspect();

    // platform::PlatformWindow
    unsigned long styleMask() const override { return styleMask_; }
    void setStyleMask(unsigned long mask) override;
    void setHasShadow(bool shadow) override { hasShadow_ = shadow; }
    void setButtonHidden(platform::WindowButton button, bool hidden) override;
    void setContentAspectRatio(platform::Size ratio) override;
    double titleBarHeight() const override;
    platform::Rect frame() const override;
    platform::Size frameSize() const override;
    void setFrame(platform::Rect frame, bool display) override;
    void setMinSize(platform::Size size) override;
    void setMaxSize(platform::Size size) override;
    std::optional<platform::Size> minSize() const override { return minSize_; }
    std::optional<platform::Size> maxSize() const override { return maxSize_; }
    void miniaturize() override;
    void deminiaturize() override;
    void toggleFullScreen() override;

    /// The application's main window controller (set by start-up), or nullptr.
    static WindowController* mainController();
    static void setMainController(WindowController* controller);

    /// Height of the primary monitor, for the bottom-left script coordinates.
    static int primaryScreenHeight();
    /// The primary monitor's work area in script coordinates; none without a monitor.
    static std::optional<platform::Rect> screenVisibleFrame();

    /// Hides the window as its close button does and tells the closing hooks.
    void closeWindow();

  private:
    WindowController(const AppContext& context, std::string url, WebKitWebView* related);
    /// The page asked to close its window (window.close()).
    void pageDidClose();
    void windowDidLoad();
    void applyDecorationLayout();
    /// Height of the client-side title bar; 0 when it is not shown unless `evenIfHidden`.
    int headerBarHeight(bool evenIfHidden) const;
    void applyGeometryHints();
    void applyGeometryHints(int width, int height);
    void saveFrame();
    /// GTK's window position and size (title bar excluded), or those last asked of the window
    /// system while it has not applied them yet.
    void geometry(int& x, int& y, int& width, int& height) const;
    void configured();

    const AppContext& context_;
    std::string url_;
    GtkWindow* window_ = nullptr;
    GtkWidget* headerBar_ = nullptr;
    std::unique_ptr<ContentView> contentView_;
    unsigned long styleMask_ = platform::kStyleTitled | platform::kStyleClosable |
                               platform::kStyleMiniaturizable | platform::kStyleResizable;
    bool hasShadow_ = true;
    bool fullScreen_ = false;
    int allocatedWidth_ = -1;
    int allocatedHeight_ = -1;
    std::array<bool, 8> buttonHidden_{};
    std::optional<platform::Size> minSize_;
    std::optional<platform::Size> maxSize_;
    std::optional<platform::Size> aspect_;
    std::pair<int, int> aspectRequest_{-1, -1};
    guint aspectIdle_ = 0;
    std::string autosaveName_;
    guint saveTimer_ = 0;
    /// A geometry request the window system has not confirmed yet; reads answer it until it is
    /// confirmed or `until` (monotonic time) passes.
    struct PendingGeometry {
        int x, y, width, height;
        gint64 until;
    };
    std::optional<PendingGeometry> pending_;
    std::vector<SignalConnection> connections_;
};

}  // namespace oriole::gtk
