// The window member's geometry: the page's window and the main window, and the window a
// page opens. Sizes and points travel as JSON texts; frames are in script coordinates.
#pragma once

#include "bridge/BridgeObject.h"
#include "platform/Desktop.h"
#include "platform/WebViewHost.h"

#include <memory>
#include <string>

namespace oriole::bridge {

class Window;

class WindowGeometry {
  public:
    using Owner = Window;
    static WindowGeometry& of(Window& window);
    /// Adds the geometry operations to the window's class.
    static void addOperations(BridgeClass& cls);

    WindowGeometry(platform::WebViewHost* host, platform::Desktop* desktop)
        : host_(host), desktop_(desktop) {}

    // The main window: minimize, restore, toggleFullscreen, maximize, isMaximized.
    // The window of this page: everything else.
    void open(const Options& options);
    void minimize();
    void restore();
    void toggleFullscreen();
    void maximize();
    bool isMaximized();
    std::string getOrigin();
    void move(const Options& options);
    void resize(const Options& options);
    std::string getMinsize();
    void setMinsize(const Options& options);
    std::string getMaxsize();
    void setMaxsize(const Options& options);
    std::string getSize();

    /// The window this object last opened (open replaces it), or nullptr.
    platform::PlatformWindow* windowController() const { return windowController_.get(); }

  private:
    platform::PlatformWindow* mainWindow() const;
    platform::PlatformWindow* pageWindow() const;

    std::optional<platform::Rect> screenVisibleFrame() const;

    platform::WebViewHost* host_;
    platform::Desktop* desktop_;
    std::unique_ptr<platform::PlatformWindow> windowController_;
};

}  // namespace oriole::bridge
