// Process entry: finds the bundle, makes the application's services (the one place that makes
// or looks them up) and hands them down, then gives control to the GTK application main loop.
#include "app/AppDelegate.h"
#include "app/DesktopEntry.h"
#include "app/GtkApplicationGlue.h"
#include "app/PageBridgeGlue.h"
#include "app/TestControl.h"
#include "bridge/BridgeMembers.h"
#include "bridge/BridgeServer.h"
#include "core/AppContext.h"
#include "core/Utils.h"
#include "core/agent/AgentHelperRegistry.h"
#include "core/config/Bundle.h"
#include "core/identity/AppIdentity.h"
#include "core/identity/ApplicationId.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "core/runtime/MainQueue.h"
#include "core/runtime/NotificationCenter.h"
#include "core/store/DefaultsStore.h"
#include "platform/gtk/GtkDesktop.h"
#include "platform/gtk/WebEngine.h"
#include "platform/gtk/WindowController.h"

#include <gtk/gtk.h>

#include <cstdio>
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
    "  --describe-api     print the script API (members, operations, options, answers) as\n"
    "                     JSON, for the SDK's typings and reference\n"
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
        if (arg == "--describe-api") {
            std::printf("%s\n", oriole::bridge::describeBridgeApi().dump(2).c_str());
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

// The desktop's font list; a failing one is an empty list.
nlohmann::json fontRecords(oriole::platform::Desktop& desktop) {
    try {
        nlohmann::json records = desktop.fonts().fontRecords();
        if (records.is_array()) return records;
    } catch (const std::exception&) {
    }
    return nlohmann::json::array();
}

// Writes the bundle's desktop entry; answers the exit status.
int writeDesktopEntry() {
    const oriole::Bundle& bundle = oriole::Bundle::main();
    std::string error;
    const std::string path = oriole::installDesktopEntry(bundle, oriole::Utils::sharedInstance(),
                                                         bundle.executablePath().string(), error);
    std::fprintf(path.empty() ? stderr : stdout, "%s\n",
                 path.empty() ? ("oriole: " + error).c_str() : path.c_str());
    return path.empty() ? 1 : 0;
}

// The application's services: made or looked up here and nowhere else, then installed for
// the accessors that forward to them. Never destroyed: web views and their bridge objects
// may outlive the end of main.
oriole::AppContext& makeAppContext(std::vector<std::string> arguments,
                                   const std::string& identifier) {
    static oriole::AppContext context;
    const oriole::Bundle& bundle = oriole::Bundle::main();
    context.bundle = &bundle;
    // The defaults belong to the application's identifier, known before the rest.
    oriole::DefaultsStore::setStandardIdentifier(identifier);
    context.defaults = &oriole::DefaultsStore::standard();
    context.utils = new oriole::Utils(bundle, *context.defaults, std::move(arguments));
    context.notifications = &oriole::NotificationCenter::defaultCenter();
    // The shell's own helper connection exists from start; the helper itself is looked for
    // when the connection is first used.
    context.agentHelpers = new oriole::agent::AgentHelperRegistry(*context.notifications);
    context.agentHelpers->registerDefaultXPCConnection();
    context.desktop = new oriole::gtk::GtkDesktop(bundle, *context.utils, *context.notifications);
    context.utils->availableFonts = fontRecords(*context.desktop);
    oriole::AppContext::install(&context);
    return context;
}

// Opens the display with every window of the application carrying its window class (instance
// and class alike), which launchers read to group windows under the application's desktop
// entry. Given as GDK's own options, so the display's first window carries it too.
bool initGtkWithWindowClass(const std::string& windowClass) {
    std::string program = "oriole", classOption = "--class=" + windowClass,
                nameOption = "--name=" + windowClass;
    char* arguments[] = {program.data(), classOption.data(), nameOption.data(), nullptr};
    int count = 3;
    char** argumentList = arguments;
    return gtk_init_check(&count, &argumentList);
}

void saveDefaultsAtTermination(const oriole::AppContext& context) {
    context.notifications->addObserver(
        oriole::KLX_NOTICE_APP_TERMINATE,
        [defaults = context.defaults](const oriole::Notification&) { defaults->synchronize(); });
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (int status = parseOptions(argc, argv, options); status >= 0) return status;

    std::string error;
    auto bundle = oriole::Bundle::open(
        oriole::locateBundle(options.bundle, argc > 0 && argv[0] ? argv[0] : ""), error);
    if (!bundle) {
        std::fprintf(stderr, "oriole: %s\n", error.c_str());
        return 2;
    }
    oriole::Bundle::setMain(std::move(*bundle));
    oriole::log::init();
    if (options.installDesktopEntry) return writeDesktopEntry();

    // Without its extension the page would have no bridge and say nothing of why.
    const auto extensionDirectory = oriole::webExtensionDirectory();
    if (!extensionDirectory) {
        const char* named = g_getenv("ORIOLE_WEBEXT_DIR");
        std::fprintf(stderr, "oriole: cannot find the web extension liboriole-webext.so (%s)\n",
                     named && *named ? ("not in ORIOLE_WEBEXT_DIR " + std::string(named)).c_str()
                                     : "not beside the executable, in ../lib/oriole/webext or in "
                                       "the build tree; set ORIOLE_WEBEXT_DIR");
        return 1;
    }

    const std::vector<std::string> arguments(argv, argv + argc);
    const std::string identifier =
        oriole::AppIdentity(oriole::Bundle::main(), oriole::LaunchArguments(arguments))
            .identifier();
    if (!initGtkWithWindowClass(oriole::applicationWindowClass(identifier))) {
        std::fprintf(stderr,
                     "oriole: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n");
        return 1;
    }

    oriole::MainQueue::markMainThread();
    oriole::AppContext& context = makeAppContext(arguments, identifier);
    oriole::Utils& utils = *context.utils;
    // Start-up fills in the application's origins before the first web view is made.
    auto appOrigins = std::make_shared<oriole::AppOrigins>();
    auto& bridgeServer = oriole::bridge::BridgeServer::shared();
    oriole::installPageBridge(context, bridgeServer, *extensionDirectory, appOrigins);
    oriole::gtk::WebEngine::setLocalStorageDir(
        oriole::gtk::WebEngine::localStorageDir(*context.bundle, utils));
    g_set_application_name(utils.getAppName().c_str());
    saveDefaultsAtTermination(context);

    // One instance per application: a second launch hands its files (or its activation) to
    // the running one. A screenshot run always starts its own.
    const GApplicationFlags flags = options.screenshot.empty()
                                        ? G_APPLICATION_HANDLES_OPEN
                                        : GApplicationFlags(G_APPLICATION_NON_UNIQUE);
    oriole::GObjectPtr<GtkApplication> app(
        gtk_application_new(oriole::busApplicationId(utils.getAppIdentifier()).c_str(), flags));
    oriole::AppDelegate delegate(context);
    delegate.appOrigins = appOrigins;
    if (!options.screenshot.empty())
        delegate.onMainWindowCreated = [path =
                                            options.screenshot](oriole::gtk::WindowController& c) {
            oriole::testcontrol::screenshotWhenLoaded(c, path);
        };
    oriole::GtkApplicationGlue glue(app.get(), delegate, *context.notifications);
    glue.onLaunched = [&] {
        oriole::testcontrol::startIfRequested(delegate, *context.notifications, bridgeServer);
    };

    oriole::GErrorPtr registerError;
    if (!g_application_register(G_APPLICATION(app.get()), nullptr,
                                oriole::GErrorOut(registerError)))
        oriole::log::error("cannot register the application: {}",
                           registerError ? registerError->message : "unknown");
    if (g_application_get_is_remote(G_APPLICATION(app.get()))) {
        oriole::forwardToRunningInstance(G_APPLICATION(app.get()), options.files);
        oriole::log::shutdown();
        return 0;
    }
    glue.openWhenLaunched(oriole::pathsOfCommandLineFiles(options.files));

    char* appArgv[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(app.get()), 1, appArgv);
    context.defaults->synchronize();
    delegate.windowController.reset();
    oriole::log::shutdown();
    return status;
}
