// Process entry: finds the bundle, then hands control to the GTK application main loop.
#include "app/AppDelegate.h"
#include "app/DesktopEntry.h"
#include "app/TestControl.h"
#include "bridge/BridgeMembers.h"
#include "bridge/BridgeServer.h"
#include "bridge/WebViewDelegate.h"
#include "core/AppContext.h"
#include "core/Utils.h"
#include "core/config/Bundle.h"
#include "core/identity/ApplicationId.h"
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
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: oriole [--bundle DIR] [--screenshot FILE] [--] [FILE...]\n"
    "Runs the web application of an Oriole bundle (DIR/Contents/Info.json,\n"
    "DIR/Contents/Resources/public/) in a desktop window, and hands it the FILEs to open.\n"
    "When the application already runs, the FILEs go to the running instance.\n"
    "\n"
    "  --bundle DIR       the application bundle (default: $ORIOLE_BUNDLE, else the bundle\n"
    "                     around this executable)\n"
    "  --screenshot FILE  save a PNG of the window once its page has loaded, then quit\n"
    "  --install-desktop-entry\n"
    "                     write the bundle's desktop entry to $XDG_DATA_HOME/applications\n"
    "  --help             show this help\n"
    "  --version          show the version\n";

struct Options {
    std::string bundle;
    std::string screenshot;
    bool installDesktopEntry = false;
    std::vector<std::string> files;
};

// Answers -1 to go on, or the exit status to stop with.
int parseOptions(int argc, char** argv, Options& options) {
    bool filesOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (filesOnly || arg.empty() || arg[0] != '-' || arg == "-") {
            options.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            filesOnly = true;
            continue;
        }
        if (arg == "--install-desktop-entry") {
            options.installDesktopEntry = true;
            continue;
        }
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

// The web-process extension's folder: ORIOLE_WEBEXT_DIR when set; else the first of beside
// the executable, the installed layout's lib/oriole/webext, and the build tree this shell was
// built in (so a bundle's own copy of the shell, Contents/bin/oriole, finds it too). None
// when the named folder, or every candidate, lacks the library.
std::optional<std::string> webExtensionDirectory() {
    auto holdsExtension = [](const std::string& dir) {
        return g_file_test((dir + "/liboriole-webext.so").c_str(), G_FILE_TEST_IS_REGULAR);
    };
    if (const char* dir = g_getenv("ORIOLE_WEBEXT_DIR"); dir && *dir)
        return holdsExtension(dir) ? std::optional<std::string>(dir) : std::nullopt;
    std::vector<std::string> candidates;
    if (oriole::GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr)); exe) {
        oriole::GCharPtr dir(g_path_get_dirname(exe.get()));
        candidates.push_back(std::string(dir.get()) + "/webext");
        candidates.push_back(std::string(dir.get()) + "/../lib/oriole/webext");
    }
    candidates.push_back(ORIOLE_BUILD_WEBEXT_DIR);
    for (const auto& dir : candidates)
        if (holdsExtension(dir)) return dir;
    return std::nullopt;
}

// Every web view gets its bridge root, reachable from its page by the page id. A view that
// shows a document of another origin gets no answers, whatever its web process asks.
class ShellPageBridge final : public oriole::gtk::PageBridge {
  public:
    ShellPageBridge(std::shared_ptr<const oriole::AppOrigins> origins,
                    const oriole::AppContext& app)
        : origins_(std::move(origins)), app_(app) {}

    std::shared_ptr<void> attach(oriole::gtk::ContentView& view) override {
        auto delegate =
            std::make_shared<oriole::bridge::WebViewDelegate>(view.scriptTarget(), &view, app_);
        WebKitWebView* webView = view.webView().view();
        const std::uint64_t page = webkit_web_view_get_page_id(webView);
        // Only this view's own page can send it this message (the engine routes it), so the
        // nonce it carries names the connection that belongs to this page.
        g_signal_connect(webView, "user-message-received", G_CALLBACK(onUserMessage), nullptr);
        g_signal_connect(webView, "notify::uri", G_CALLBACK(onURIChanged), this);
        oriole::bridge::BridgeServer::shared().registerPage(page, delegate.get());
        onURIChanged(webView, nullptr, this);
        return std::shared_ptr<void>(delegate.get(), [delegate, page](void*) mutable {
            oriole::bridge::BridgeServer::shared().unregisterPage(page);
            delegate.reset();
        });
    }

    bool isAnsweringPage() override { return oriole::bridge::BridgeServer::shared().isHandling(); }

  private:
    static void onURIChanged(WebKitWebView* view, GParamSpec*, gpointer self) {
        const char* uri = webkit_web_view_get_uri(view);
        const std::string url = uri ? uri : "";
        const auto& origins = static_cast<ShellPageBridge*>(self)->origins_;
        // A blank view has no document of its own yet; its frames are judged as they load.
        const bool own = oriole::inheritsOrigin(url) || !origins || origins->allows(url);
        oriole::bridge::BridgeServer::shared().setPageForeign(webkit_web_view_get_page_id(view),
                                                              !own);
    }

    static gboolean onUserMessage(WebKitWebView* source, WebKitUserMessage* message, gpointer) {
        if (g_strcmp0(webkit_user_message_get_name(message), "oriole.bind")) return FALSE;
        GVariant* nonce = webkit_user_message_get_parameters(message);
        if (nonce && g_variant_is_of_type(nonce, G_VARIANT_TYPE_STRING))
            oriole::bridge::BridgeServer::shared().admit(g_variant_get_string(nonce, nullptr),
                                                         webkit_web_view_get_page_id(source));
        return TRUE;
    }

    std::shared_ptr<const oriole::AppOrigins> origins_;
    const oriole::AppContext& app_;
};

void installBridge(const std::string& extensionDirectory,
                   const std::shared_ptr<const oriole::AppOrigins>& origins,
                   const oriole::AppContext& app) {
    auto& server = oriole::bridge::BridgeServer::shared();
    if (!server.start()) return;
    oriole::bridge::registerAllMembers();
    oriole::gtk::WebEngine::setWebExtension(extensionDirectory, server.socketName(), origins);
    // Never destroyed: web views may outlive the end of main.
    static auto* bridge = new ShellPageBridge(origins, app);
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

// The command line's file arguments as GFiles (relative ones taken from the working folder).
struct CommandLineFiles {
    explicit CommandLineFiles(const std::vector<std::string>& arguments) {
        for (const auto& argument : arguments) {
            owned.emplace_back(g_file_new_for_commandline_arg(argument.c_str()));
            files.push_back(owned.back().get());
        }
    }
    std::vector<oriole::GObjectPtr<GFile>> owned;
    std::vector<GFile*> files;
};

// Hands this launch's files, or else its activation, to the instance that already runs.
void forwardToRunningInstance(GApplication* app, const std::vector<std::string>& files) {
    if (files.empty()) {
        g_application_activate(app);
    } else {
        CommandLineFiles items(files);
        g_application_open(app, items.files.data(), int(items.files.size()), "");
    }
    // The calls above only queue their messages; they must leave before the process does.
    if (GDBusConnection* bus = g_application_get_dbus_connection(app))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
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
    if (options.installDesktopEntry) {
        const std::string path =
            oriole::installDesktopEntry(oriole::Bundle::main().executablePath().string(), error);
        std::fprintf(path.empty() ? stderr : stdout, "%s\n",
                     path.empty() ? ("oriole: " + error).c_str() : path.c_str());
        return path.empty() ? 1 : 0;
    }

    // Without its extension the page would have no bridge and say nothing of why.
    const auto extensionDirectory = webExtensionDirectory();
    if (!extensionDirectory) {
        const char* named = g_getenv("ORIOLE_WEBEXT_DIR");
        std::fprintf(stderr, "oriole: cannot find the web extension liboriole-webext.so (%s)\n",
                     named && *named ? ("not in ORIOLE_WEBEXT_DIR " + std::string(named)).c_str()
                                     : "not beside the executable, in ../lib/oriole/webext or in "
                                       "the build tree; set ORIOLE_WEBEXT_DIR");
        return 1;
    }

    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr,
                     "oriole: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n");
        return 1;
    }

    oriole::MainQueue::markMainThread();
    oriole::Utils::setLaunchArguments({argv, argv + argc});
    oriole::Utils& utils = oriole::Utils::sharedInstance();
    utils.availableFonts = fontRecords();
    // Start-up fills in the application's origins before the first web view is made.
    auto appOrigins = std::make_shared<oriole::AppOrigins>();
    oriole::DefaultsStore::setStandardIdentifier(utils.getAppIdentifier());
    // The services, handed down from here; never destroyed (web views may outlive main).
    static oriole::AppContext services;
    services.bundle = &oriole::Bundle::main();
    services.utils = &utils;
    services.defaults = &oriole::DefaultsStore::standard();
    services.notifications = &oriole::NotificationCenter::defaultCenter();
    services.desktop = &oriole::gtk::GtkDesktop::shared();
    oriole::AppContext::install(&services);
    installBridge(*extensionDirectory, appOrigins, services);
    g_set_application_name(utils.getAppName().c_str());

    auto& center = oriole::NotificationCenter::defaultCenter();
    center.addObserver(oriole::KLX_NOTICE_APP_TERMINATE, [](const oriole::Notification&) {
        oriole::DefaultsStore::standard().synchronize();
    });

    // One instance per application: a second launch hands its files (or its activation) to
    // the running one. A screenshot run always starts its own.
    const GApplicationFlags flags = options.screenshot.empty()
                                        ? G_APPLICATION_HANDLES_OPEN
                                        : GApplicationFlags(G_APPLICATION_NON_UNIQUE);
    oriole::GObjectPtr<GtkApplication> app(
        gtk_application_new(oriole::busApplicationId(utils.getAppIdentifier()).c_str(), flags));
    oriole::AppDelegate delegate;
    delegate.appOrigins = appOrigins;
    if (!options.screenshot.empty())
        delegate.onMainWindowCreated = [path =
                                            options.screenshot](oriole::gtk::WindowController& c) {
            oriole::testcontrol::screenshotWhenLoaded(c, path);
        };

    struct Context {
        oriole::AppDelegate* delegate;
        bool launched = false;
        std::vector<std::string> pendingFiles;

        void finishLaunching() {
            launched = true;
            delegate->applicationDidFinishLaunching();
            oriole::testcontrol::startIfRequested(*delegate);
        }
    } context{&delegate};
    g_signal_connect(app.get(), "startup", G_CALLBACK(+[](GApplication* app, gpointer data) {
                         auto* delegate = static_cast<Context*>(data)->delegate;
                         delegate->loadMainMenu();
                         delegate->installApplicationEventSources(GTK_APPLICATION(app));
                         delegate->applicationWillFinishLaunching();
                     }),
                     &context);
    g_signal_connect(
        app.get(), "activate", G_CALLBACK(+[](GApplication* app, gpointer data) {
            auto* context = static_cast<Context*>(data);
            // A failing start-up task may have built the window already; the
            // first activation still finishes launching. A later one is the
            // desktop (or a second launch) asking for the application again.
            if (context->launched) {
                context->delegate->applicationShouldHandleReopen(
                    oriole::hasVisibleWindows(GTK_APPLICATION(app)));
                return;
            }
            context->finishLaunching();
            if (!context->pendingFiles.empty())
                context->delegate->application_openFiles(std::exchange(context->pendingFiles, {}));
        }),
        &context);
    g_signal_connect(
        app.get(), "open",
        G_CALLBACK(+[](GApplication*, GFile** files, gint count, gchar*, gpointer data) {
            auto* context = static_cast<Context*>(data);
            if (!context->launched) context->finishLaunching();
            // Items that are no local files are dropped; nothing left, nothing to open.
            auto paths = oriole::pathsOfOpenedFiles(files, count);
            if (!paths.empty()) context->delegate->application_openFiles(std::move(paths));
        }),
        &context);
    g_signal_connect(app.get(), "shutdown", G_CALLBACK(+[](GApplication*, gpointer data) {
                         static_cast<Context*>(data)->delegate->applicationWillTerminate();
                     }),
                     &context);

    oriole::GErrorPtr registerError;
    if (!g_application_register(G_APPLICATION(app.get()), nullptr,
                                oriole::GErrorOut(registerError)))
        oriole::log::error("cannot register the application: {}",
                           registerError ? registerError->message : "unknown");
    if (g_application_get_is_remote(G_APPLICATION(app.get()))) {
        forwardToRunningInstance(G_APPLICATION(app.get()), options.files);
        oriole::log::shutdown();
        return 0;
    }
    const CommandLineFiles opened(options.files);
    context.pendingFiles =
        oriole::pathsOfOpenedFiles(opened.files.data(), int(opened.files.size()));

    char* appArgv[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(app.get()), 1, appArgv);
    oriole::DefaultsStore::standard().synchronize();
    delegate.windowController.reset();
    oriole::log::shutdown();
    return status;
}
