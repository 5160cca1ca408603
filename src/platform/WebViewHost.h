// What a page's bridge objects may ask of the desktop around their web view.
#pragma once

#include "core/script/ScriptFunction.h"
#include "platform/Window.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oriole::platform {

/// Receives what the user drops on a web view.
class DropDelegate {
  public:
    virtual ~DropDelegate() = default;
    /// The dropped items (paths, or URL texts when the drop carried no paths), in drop order.
    virtual void dragDropViewFileList(const std::vector<std::string>& files) = 0;
};

class WebViewHost {
  public:
    virtual ~WebViewHost() = default;
    /// The window that shows this web view, or nullptr while it has none.
    virtual PlatformWindow* window() = 0;
    /// The application's main window, or nullptr before start-up made it.
    virtual PlatformWindow* mainWindow() = 0;
    /// A new shell window, not shown yet, for `url`: a page path resolved against the bundle's
    /// resources or an absolute URL; none loads nothing. The caller owns it.
    virtual std::unique_ptr<PlatformWindow> openWindow(const std::optional<std::string>& url) = 0;
    /// The window of the page's last new-window request (window.open), or nullptr.
    virtual PlatformWindow* lastRequestedWindow() = 0;
    /// The object that receives drops on this web view; held weakly.
    virtual void setDropDelegate(std::weak_ptr<DropDelegate> delegate) = 0;
    /// A script function this page handed over (wire id), kept until the pointer goes.
    virtual std::shared_ptr<ScriptFunction> keptFunction(std::uint64_t id) = 0;
    /// The user-agent text the web view sends from now on; empty restores the engine's own.
    virtual void setCustomUserAgent(const std::string& userAgent) = 0;
};

}  // namespace oriole::platform
