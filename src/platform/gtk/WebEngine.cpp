/*
 * Keeps process-wide state for the one shared WebKit web context in statics that setters fill
 * before the first web view is made. context() builds the context once, on its first call, from
 * the website-data folder and extension settings stored at that moment. addServerCookie counts the
 * cookies it hands to the cookie manager, and loadWhenReady queues loads while that count is above
 * zero. cookieStored lowers the count and, when it reaches zero, starts the queued loads in order.
 * The page bridge pointer is only stored and returned; it is not owned.
 */
#include "platform/gtk/WebEngine.h"

#include "core/Utils.h"
#include "core/config/Bundle.h"
#include "core/files/FilePath.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "core/script/ValueConv.h"

#include <libsoup/soup.h>

#include <utility>
#include <vector>

namespace oriole::gtk {
namespace {
std::string& extensionDirectory() {
    static std::string directory;
    return directory;
}
std::string& extensionSocket() {
    static std::string socket;
    return socket;
}
std::shared_ptr<const AppOrigins>& extensionOrigins() {
    static std::shared_ptr<const AppOrigins> origins;
    return origins;
}

// What the web-process extension starts with: (socket name, origin entries).
GVariant* extensionData() {
    GVariantBuilder entries;
    g_variant_builder_init(&entries, G_VARIANT_TYPE("as"));
    // With no origins set, the array stays empty but the variant still carries the socket name.
    if (extensionOrigins())
        for (const auto& entry : extensionOrigins()->entries())
            g_variant_builder_add(&entries, "s", entry.c_str());
    return g_variant_new("(sas)", extensionSocket().c_str(), &entries);
}

// Cookies on their way into the cookie store, and the loads that wait for them.
struct PendingLoad {
    GObjectPtr<WebKitWebView> view;
    std::string url;
};
// Cookies handed to the cookie manager whose completion has not yet run; loads wait while this is
// above zero.
int g_cookiesBeingStored = 0;
std::vector<PendingLoad>& pendingLoads() {
    static std::vector<PendingLoad> loads;
    return loads;
}

void cookieStored(GObject* source, GAsyncResult* result, gpointer) {
    GErrorPtr error;
    if (!webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result,
                                                 GErrorOut(error)))
        log::error("the embedded server's cookie was not stored: {}",
                   error ? error->message : "unknown");
    // Only the last outstanding completion starts the queued loads; a failed store still counts as
    // done, so an error does not hold loads back forever.
    if (--g_cookiesBeingStored > 0) return;
    // The queue is swapped for an empty one before any load starts, so the loop walks a vector
    // that nothing else appends to.
    for (auto& load : std::exchange(pendingLoads(), {}))
        webkit_web_view_load_uri(load.view.get(), load.url.c_str());
}
}  // namespace

void WebEngine::setWebExtension(const std::string& directory, const std::string& socketName,
                                std::shared_ptr<const AppOrigins> origins) {
    extensionDirectory() = directory;
    extensionSocket() = socketName;
    extensionOrigins() = std::move(origins);
}

void WebEngine::addServerCookie(const std::string& name, const std::string& value) {
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(
        webkit_web_context_get_website_data_manager(context()));
    // One cookie per loopback spelling, because cookies match by host: a cookie set for localhost
    // does not reach a page on 127.0.0.1. An expiry of -1 makes each one a session cookie.
    for (const char* host : {"localhost", "127.0.0.1", "[::1]"}) {
        std::unique_ptr<SoupCookie, decltype(&soup_cookie_free)> cookie(
            soup_cookie_new(name.c_str(), value.c_str(), host, "/", -1), soup_cookie_free);
        soup_cookie_set_http_only(cookie.get(), TRUE);
        soup_cookie_set_same_site_policy(cookie.get(), SOUP_SAME_SITE_POLICY_STRICT);
        // Raised before the asynchronous call, so a load asked for right after this returns is
        // queued; one call raises the count by three.
        ++g_cookiesBeingStored;
        webkit_cookie_manager_add_cookie(cookies, cookie.get(), nullptr, cookieStored, nullptr);
    }
}

void WebEngine::loadWhenReady(WebKitWebView* view, const std::string& url) {
    // With nothing being stored, the load starts at once; otherwise the queued entry holds the
    // view in a GObjectPtr until cookieStored loads it.
    if (g_cookiesBeingStored == 0) return webkit_web_view_load_uri(view, url.c_str());
    pendingLoads().push_back({retain(view), url});
}

namespace {
PageBridge* g_pageBridge = nullptr;
}  // namespace

void WebEngine::setPageBridge(PageBridge* bridge) {
    g_pageBridge = bridge;
}

PageBridge* WebEngine::pageBridge() {
    return g_pageBridge;
}

std::string WebEngine::localStorageDir(const Bundle& bundle, Utils& utils) {
    // The folder is named by the bundle name; a bundle without one falls back to the app name
    // rather than a "(null)" folder.
    std::string name = describe(bundle.infoValue("CFBundleName"));
    if (name.empty() || name == "(null)") name = utils.getAppName();
    // The name passes through safePathComponent before it becomes a folder under the user data
    // directory, which is ~/.local/share when XDG_DATA_HOME is unset.
    GCharPtr path(g_build_filename(g_get_user_data_dir(), safePathComponent(name).c_str(),
                                   "LocalStorage", nullptr));
    return path.get();
}

namespace {
std::string& websiteDataDirectory() {
    static std::string directory;
    return directory;
}
}  // namespace

void WebEngine::setLocalStorageDir(const std::string& directory) {
    websiteDataDirectory() = directory;
}

WebKitWebContext* WebEngine::context() {
    // Later calls to setLocalStorageDir or setWebExtension do not change this context, because the
    // lambda runs only once.
    static GObjectPtr<WebKitWebContext> shared = [] {
        const std::string& storage = websiteDataDirectory();
        GCharPtr cache(g_build_filename(storage.c_str(), "Cache", nullptr));
        GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
            "base-data-directory", storage.c_str(), "base-cache-directory", cache.get(), nullptr));
        GObjectPtr<WebKitWebContext> context(
            webkit_web_context_new_with_website_data_manager(manager.get()));
        webkit_cookie_manager_set_accept_policy(
            webkit_website_data_manager_get_cookie_manager(manager.get()),
            WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
        // Without an extension folder, no extension is loaded and the web process gets no
        // initialization data.
        if (!extensionDirectory().empty()) {
            webkit_web_context_set_web_extensions_directory(context.get(),
                                                            extensionDirectory().c_str());
            webkit_web_context_set_web_extensions_initialization_user_data(context.get(),
                                                                           extensionData());
        }
        return context;
    }();
    return shared.get();
}

}  // namespace oriole::gtk
