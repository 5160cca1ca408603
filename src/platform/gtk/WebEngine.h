// The process's one web context: website data under the application's LocalStorage folder,
// cookies accepted, and (later) the web-process extension that publishes the bridge.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace oriole::gtk {

class WebEngine {
  public:
    /// The shared context, made on first use.
    static WebKitWebContext* context();
    /// The website-data folder: $XDG_DATA_HOME/<bundle name>/LocalStorage.
    static std::string localStorageDir();
    /// Names the web-process extension folder and the bridge socket it connects to; call
    /// before the first web view is made.
    static void setWebExtension(const std::string& directory, const std::string& socketName);
};

}  // namespace oriole::gtk
