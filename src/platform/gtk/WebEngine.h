// The process's one web context: website data under the application's LocalStorage folder,
// cookies accepted, and (later) the web-process extension that publishes the bridge.
#pragma once

#include "core/config/AppOrigins.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace oriole {
class Bundle;
class Utils;
}  // namespace oriole

namespace oriole::gtk {

class ContentView;

/// What web views need of the page bridge; the application installs one before the first web
/// view is made.
class PageBridge {
  public:
    virtual ~PageBridge() = default;
    /// The bridge root of a new web view, kept by its content view as long as that lives.
    virtual std::shared_ptr<void> attach(ContentView& view) = 0;
    /// Whether the UI is answering a page's call now: waiting on a page then could deadlock.
    virtual bool isAnsweringPage() = 0;
};

class WebEngine {
  public:
    /// The shared context, made on first use.
    static WebKitWebContext* context();
    /// The website-data folder of the application `bundle` names (`utils` gives its name when
    /// the bundle has no CFBundleName): $XDG_DATA_HOME/<bundle name>/LocalStorage.
    static std::string localStorageDir(const Bundle& bundle, Utils& utils);
    /// Names the website-data folder; call before the first web view is made.
    static void setLocalStorageDir(const std::string& directory);
    /// Names the web-process extension folder, the bridge socket it connects to and the
    /// application's own origins (read when the first web view is made, so start-up fills
    /// them before); call before the first web view is made.
    static void setWebExtension(const std::string& directory, const std::string& socketName,
                                std::shared_ptr<const AppOrigins> origins);
    /// Stores the embedded server's access cookie for its loopback host names, for this run
    /// only (HttpOnly, SameSite=Strict). Loads asked for meanwhile wait until it is stored.
    static void addServerCookie(const std::string& name, const std::string& value);
    /// Loads `url` in `view` now, or once the cookies being stored are in.
    static void loadWhenReady(WebKitWebView* view, const std::string& url);
    /// The page bridge (none: web views get no bridge); it outlives every web view.
    static void setPageBridge(PageBridge* bridge);
    static PageBridge* pageBridge();
};

}  // namespace oriole::gtk
