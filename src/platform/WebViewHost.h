// What a page's bridge objects may ask of the desktop around their web view.
#pragma once

#include "platform/Window.h"

namespace oriole::platform {

class WebViewHost {
  public:
    virtual ~WebViewHost() = default;
    /// The window that shows this web view, or nullptr while it has none.
    virtual PlatformWindow* window() = 0;
    /// The application's main window, or nullptr before start-up made it.
    virtual PlatformWindow* mainWindow() = 0;
};

}  // namespace oriole::platform
