#include "platform/gtk/WebEngine.h"

#include "core/Utils.h"
#include "core/config/Bundle.h"
#include "core/runtime/GlibPtr.h"
#include "core/script/ValueConv.h"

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
}  // namespace

void WebEngine::setWebExtension(const std::string& directory, const std::string& socketName) {
    extensionDirectory() = directory;
    extensionSocket() = socketName;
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

std::string WebEngine::localStorageDir() {
    // The folder is named by the bundle name; a bundle without one falls back to the app name
    // rather than a "(null)" folder.
    std::string name = describe(Bundle::main().infoValue("CFBundleName"));
    if (name.empty() || name == "(null)") name = Utils::sharedInstance().getAppName();
    GCharPtr path(g_build_filename(g_get_user_data_dir(), name.c_str(), "LocalStorage", nullptr));
    return path.get();
}

WebKitWebContext* WebEngine::context() {
    static GObjectPtr<WebKitWebContext> shared = [] {
        const std::string storage = localStorageDir();
        GCharPtr cache(g_build_filename(storage.c_str(), "Cache", nullptr));
        GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
            "base-data-directory", storage.c_str(), "base-cache-directory", cache.get(), nullptr));
        GObjectPtr<WebKitWebContext> context(
            webkit_web_context_new_with_website_data_manager(manager.get()));
        webkit_cookie_manager_set_accept_policy(
            webkit_website_data_manager_get_cookie_manager(manager.get()),
            WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
        if (!extensionDirectory().empty()) {
            webkit_web_context_set_web_extensions_directory(context.get(),
                                                            extensionDirectory().c_str());
            webkit_web_context_set_web_extensions_initialization_user_data(
                context.get(), g_variant_new_string(extensionSocket().c_str()));
        }
        return context;
    }();
    return shared.get();
}

}  // namespace oriole::gtk
