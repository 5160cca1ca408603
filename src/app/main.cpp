// Process entry: finds the bundle, then hands control to the GTK application main loop.
#include "app/AppDelegate.h"
#include "app/TestControl.h"
#include "bridge/BridgeMembers.h"
#include "bridge/BridgeServer.h"
#include "bridge/WebViewDelegate.h"
#include "core/Utils.h"
#include "core/config/Bundle.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "core/runtime/MainQueue.h"
#include "core/runtime/NotificationCenter.h"
#include "core/store/DefaultsStore.h"
#include "platform/gtk/ContentView.h"
#include "platform/gtk/GtkDesktop.h"
#include "platform/gtk/KeptScriptFunction.h"
#include "platform/gtk/WebEngine.h"
#include "platform/gtk/WindowController.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kUsage =
    "Usage: oriole [--bundle DIR] [--screenshot FILE]\n"
    "Runs the web application of an Oriole bundle (DIR/Contents/Info.json,\n"
    "DIR/Contents/Resources/public/) in a desktop window.\n"
    "\n"
    "  --bundle DIR       the application bundle (default: $ORIOLE_BUNDLE, else the bundle\n"
    "                     around this executable)\n"
    "  --screenshot FILE  save a PNG of the window once its page has loaded, then quit\n"
    "  --help             show this help\n"
    "  --version          show the version\n";

struct Options {
    std::string bundle;
    std::string screenshot;
};

// Answers -1 to go on, or the exit status to stop with.
int parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name, std::string& out) {
            const std::string prefix = std::string(name) + "=";
            if (arg.rfind(prefix, 0) == 0) {
                out = arg.substr(prefix.size());
                return true;
            }
            if (arg == name && i + 1 < argc) {
                out = argv[++i];
                return true;
            }
            return false;
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("oriole %s\n", ORIOLE_VERSION);
            return 0;
        }
        if (value("--bundle", options.bundle) || value("--screenshot", options.screenshot))
            continue;
        std::fprintf(stderr, "oriole: unknown or incomplete option '%s' (see --help)\n", argv[i]);
        return 2;
    }
    return -1;
}

// The web-process extension lives beside the executable (build tree and installed layout).
std::string webExtensionDirectory() {
    if (const char* dir = g_getenv("ORIOLE_WEBEXT_DIR"); dir && *dir) return dir;
    oriole::GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr));
    if (!exe) return "webext";
    oriole::GCharPtr dir(g_path_get_dirname(exe.get()));
    return std::string(dir.get()) + "/webext";
}

// Every web view gets its bridge root, reachable from its page by the page id.
class ShellPageBridge final : public oriole::gtk::PageBridge {
  public:
    std::shared_ptr<void> attach(oriole::gtk::ContentView& view) override {
        auto delegate = std::make_shared<oriole::bridge::WebViewDelegate>(
            view.scriptTarget(), &view, &oriole::gtk::GtkDesktop::shared());
        WebKitWebView* webView = view.webView().view();
        const std::uint64_t page = webkit_web_view_get_page_id(webView);
        // Only this view's own page can send it this message (the engine routes it), so the
        // nonce it carries names the connection that belongs to this page.
        g_signal_connect(webView, "user-message-received", G_CALLBACK(onUserMessage), nullptr);
        oriole::bridge::BridgeServer::shared().registerPage(page, delegate.get());
        return std::shared_ptr<void>(delegate.get(), [delegate, page](void*) mutable {
            oriole::bridge::BridgeServer::shared().unregisterPage(page);
            delegate.reset();
        });
    }

    bool isAnsweringPage() override { return oriole::bridge::BridgeServer::shared().isHandling(); }

  private:
    static gboolean onUserMessage(WebKitWebView* source, WebKitUserMessage* message, gpointer) {
        if (g_strcmp0(webkit_user_message_get_name(message), "oriole.bind")) return FALSE;
        GVariant* nonce = webkit_user_message_get_parameters(message);
        if (nonce && g_variant_is_of_type(nonce, G_VARIANT_TYPE_STRING))
            oriole::bridge::BridgeServer::shared().admit(g_variant_get_string(nonce, nullptr),
                                                         webkit_web_view_get_page_id(source));
        return TRUE;
    }
};

void installBridge() {
    auto& server = oriole::bridge::BridgeServer::shared();
    if (!server.start()) return;
    oriole::bridge::registerAllMembers();
    oriole::gtk::WebEngine::setWebExtension(webExtensionDirectory(), server.socketName());
    // Never destroyed: web views may outlive the end of main.
    static auto* bridge = new ShellPageBridge;
    oriole::gtk::WebEngine::setPageBridge(bridge);
}

// The desktop's font list; a failing one is an empty list.
nlohmann::json fontRecords() {
    try {
        nlohmann::json records = oriole::gtk::GtkDesktop::shared().fonts().fontRecords();
        if (records.is_array()) return records;
    } catch (const std::exception&) {
    }
    return nlohmann::json::array();
}

std::string applicationId(const std::string& identifier) {
    return g_application_id_is_valid(identifier.c_str()) ? identifier : "org.oriole.App";
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (int status = parseOptions(argc, argv, options); status >= 0) return status;

    std::string error;
    auto bundle = oriole::Bundle::open(oriole::locateBundle(options.bundle), error);
    if (!bundle) {
        std::fprintf(stderr, "oriole: %s\n", error.c_str());
        return 2;
    }
    oriole::Bundle::setMain(std::move(*bundle));
    oriole::log::init();

    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr,
                     "oriole: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n");
        return 1;
    }

    oriole::MainQueue::markMainThread();
    oriole::Utils::setLaunchArguments({argv, argv + argc});
    oriole::Utils& utils = oriole::Utils::sharedInstance();
    utils.availableFonts = fontRecords();
    installBridge();
    oriole::DefaultsStore::setStandardIdentifier(utils.getAppIdentifier());
    g_set_application_name(utils.getAppName().c_str());

    auto& center = oriole::NotificationCenter::defaultCenter();
    center.addObserver(oriole::KLX_NOTICE_APP_TERMINATE, [](const oriole::Notification&) {
        oriole::DefaultsStore::standard().synchronize();
    });

    oriole::GObjectPtr<GtkApplication> app(gtk_application_new(
        applicationId(utils.getAppIdentifier()).c_str(), G_APPLICATION_NON_UNIQUE));
    oriole::AppDelegate delegate;
    if (!options.screenshot.empty())
        delegate.onMainWindowCreated = [path =
                                            options.screenshot](oriole::gtk::WindowController& c) {
            oriole::testcontrol::screenshotWhenLoaded(c, path);
        };

    struct Context {
        oriole::AppDelegate* delegate;
        bool launched = false;
    } context{&delegate};
    g_signal_connect(app.get(), "startup", G_CALLBACK(+[](GApplication*, gpointer data) {
                         auto* delegate = static_cast<Context*>(data)->delegate;
                         delegate->loadMainMenu();
                         delegate->applicationWillFinishLaunching();
                     }),
                     &context);
    g_signal_connect(app.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                         auto* context = static_cast<Context*>(data);
                         // A failing start-up task may have built the window already; the
                         // first activation still finishes launching.
                         if (context->launched) {
                             context->delegate->applicationShouldHandleReopen(false);
                             return;
                         }
                         context->launched = true;
                         context->delegate->applicationDidFinishLaunching();
                         oriole::testcontrol::startIfRequested(*context->delegate);
                     }),
                     &context);
    g_signal_connect(app.get(), "shutdown", G_CALLBACK(+[](GApplication*, gpointer data) {
                         static_cast<Context*>(data)->delegate->applicationWillTerminate();
                     }),
                     &context);

    char* appArgv[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(app.get()), 1, appArgv);
    oriole::DefaultsStore::standard().synchronize();
    delegate.windowController.reset();
    oriole::log::shutdown();
    return status;
}
