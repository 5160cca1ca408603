// What a page's bridge objects may ask of the desktop around their web view.
#pragma once

#include "core/ScriptFunction.h"
#include "platform/Window.h"

#include <cstdint>
#include <memory>

namespace oriole::platform {

class WebViewHost {
  public:
    virtual ~WebViewHost() = default;
    /// The window that shows this web view, or nullptr while it has none.
    virtual PlatformWindow* window() = 0;
    /// The application's main window, or nullptr before start-up made it.
    virtual PlatformWindow* mainWindow() = 0;
    /// A script function this page handed over (wire id), kept until the pointer goes.
    virtual std::shared_ptr<ScriptFunction> keptFunction(std::uint64_t id) = 0;
};

}  // namespace oriole::platform
