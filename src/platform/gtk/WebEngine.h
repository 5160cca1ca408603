// The process's one web context: website data under the application's LocalStorage folder,
// cookies accepted, and (later) the web-process extension that publishes the bridge.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace oriole::gtk {

class WebEngine {
  public:
    /// The shared context, made on first use. `storageDir` is used the first time only.
    static WebKitWebContext* context();
    /// The website-data folder: $XDG_DATA_HOME/<bundle name>/LocalStorage.
    static std::string localStorageDir();
};

}  // namespace oriole::gtk
