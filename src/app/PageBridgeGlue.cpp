#include "app/PageBridgeGlue.h"

#include "bridge/BridgeMembers.h"
#include "bridge/BridgeServer.h"
#include "bridge/WebViewDelegate.h"
#include "core/AppContext.h"
#include "core/runtime/GlibPtr.h"
#include "platform/gtk/ContentView.h"
#include "platform/gtk/WebEngine.h"

#include <utility>
#include <vector>

namespace oriole {
namespace {

// Every web view gets its bridge root, reachable from its page by the page id. A view that
// shows a document of another origin gets no answers, whatever its web process asks.
class ShellPageBridge final : public gtk::PageBridge {
  public:
    ShellPageBridge(const AppContext& context, bridge::BridgeServer& server,
                    std::shared_ptr<const AppOrigins> origins)
        : context_(context), server_(server), origins_(std::move(origins)) {}

    std::shared_ptr<void> attach(gtk::ContentView& view) override {
        auto delegate = makeBridgeRoot(view);
        WebKitWebView* webView = view.webView().view();
        const std::uint64_t page = webkit_web_view_get_page_id(webView);
        // Only this view's own page can send it this message (the engine routes it), so the
        // nonce it carries names the connection that belongs to this page.
        g_signal_connect(webView, "user-message-received", G_CALLBACK(onUserMessage), this);
        g_signal_connect(webView, "notify::uri", G_CALLBACK(onURIChanged), this);
        server_.registerPage(page, delegate.get());
        onURIChanged(webView, nullptr, this);
        return std::shared_ptr<void>(delegate.get(),
                                     [delegate, page, server = &server_](void*) mutable {
                                         server->unregisterPage(page);
                                         delegate.reset();
                                     });
    }

    bool isAnsweringPage() override { return server_.isHandling(); }

  private:
    std::shared_ptr<bridge::WebViewDelegate> makeBridgeRoot(gtk::ContentView& view) const {
        return std::make_shared<bridge::WebViewDelegate>(view.scriptTarget(), &view, context_);
    }

    static void onURIChanged(WebKitWebView* view, GParamSpec*, gpointer self) {
        auto* bridge = static_cast<ShellPageBridge*>(self);
        const char* uri = webkit_web_view_get_uri(view);
        const std::string url = uri ? uri : "";
        // A blank view has no document of its own yet; its frames are judged as they load.
        const bool own = inheritsOrigin(url) || !bridge->origins_ || bridge->origins_->allows(url);
        bridge->server_.setPageForeign(webkit_web_view_get_page_id(view), !own);
    }

    static gboolean onUserMessage(WebKitWebView* source, WebKitUserMessage* message,
                                  gpointer self) {
        if (g_strcmp0(webkit_user_message_get_name(message), "oriole.bind")) return FALSE;
        GVariant* nonce = webkit_user_message_get_parameters(message);
        if (nonce && g_variant_is_of_type(nonce, G_VARIANT_TYPE_STRING))
            static_cast<ShellPageBridge*>(self)->server_.admit(g_variant_get_string(nonce, nullptr),
                                                               webkit_web_view_get_page_id(source));
        return TRUE;
    }

    const AppContext& context_;
    bridge::BridgeServer& server_;
    std::shared_ptr<const AppOrigins> origins_;
};

}  // namespace

std::optional<std::string> webExtensionDirectory() {
    auto holdsExtension = [](const std::string& dir) {
        return g_file_test((dir + "/liboriole-webext.so").c_str(), G_FILE_TEST_IS_REGULAR);
    };
    if (const char* dir = g_getenv("ORIOLE_WEBEXT_DIR"); dir && *dir)
        return holdsExtension(dir) ? std::optional<std::string>(dir) : std::nullopt;
    std::vector<std::string> candidates;
    if (GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr)); exe) {
        GCharPtr dir(g_path_get_dirname(exe.get()));
        candidates.push_back(std::string(dir.get()) + "/webext");
        candidates.push_back(std::string(dir.get()) + "/../lib/oriole/webext");
    }
    candidates.push_back(ORIOLE_BUILD_WEBEXT_DIR);
    for (const auto& dir : candidates)
        if (holdsExtension(dir)) return dir;
    return std::nullopt;
}

void installPageBridge(const AppContext& context, bridge::BridgeServer& server,
                       const std::string& extensionDirectory,
                       const std::shared_ptr<const AppOrigins>& origins) {
    if (!server.start()) return;
    bridge::registerAllMembers();
    gtk::WebEngine::setWebExtension(extensionDirectory, server.socketName(), origins);
    // Never destroyed: web views may outlive the end of main.
    static auto* bridge = new ShellPageBridge(context, server, origins);
    gtk::WebEngine::setPageBridge(bridge);
}

}  // namespace oriole
