// The delegate's start-up: will-finish-launching (W1-W4) and the main start-up sequence
// (S1-S12), one named step each.
#include "app/AppDelegate.h"

#include "app/RateReminder.h"
#include "core/AppContext.h"
#include "core/Utils.h"
#include "core/config/AppScheme.h"
#include "core/config/Bundle.h"
#include "core/files/DocumentRoot.h"
#include "core/files/FileOperations.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "core/runtime/NotificationCenter.h"
#include "core/runtime/SecureRandom.h"
#include "core/store/DefaultsStore.h"
#include "platform/gtk/AppSchemeHandler.h"
#include "platform/gtk/Dialogs.h"
#include "platform/gtk/MainMenu.h"
#include "platform/gtk/WebEngine.h"
#include "platform/gtk/WindowController.h"
#include "server/HttpServer.h"

#include <pthread.h>
#include <utility>

namespace oriole {
namespace {

// Where the port of the last start is kept, beside the application's defaults.
std::string serverPortFile(const DefaultsStore& defaults) {
    // The file is named server-port and sits in the same folder as the defaults file.
    return (defaults.file().parent_path() / "server-port").string();
}

// This returns 0 for "nothing remembered" when the file cannot be read, the text does not start
// with digits, or the number is outside 1 to 65535. For example, "8080\n" gives 8080, "70000"
// gives 0 and "abc" gives 0.
std::uint16_t rememberedServerPort(const DefaultsStore& defaults) {
    gchar* text = nullptr;
    if (!g_file_get_contents(serverPortFile(defaults).c_str(), &text, nullptr, nullptr)) return 0;
    // GCharPtr takes ownership of the buffer from g_file_get_contents and frees it.
    GCharPtr owned(text);
    const guint64 port = g_ascii_strtoull(text, nullptr, 10);
    return port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
}

// The page's origin carries the port: the same port at every start keeps what the page stored
// (local storage, IndexedDB, cookies) visible to it.
void rememberServerPort(const DefaultsStore& defaults, std::uint16_t remembered,
                        const server::HttpServer& server) {
    const std::uint16_t port = server.port();
    // The warning is given only when a port had been remembered and the server ended up on a
    // different one.
    if (remembered != 0 && port != remembered)
        log::levelled()->warn(
            "HTTP server: port {} of the last start is not free ({}); serving on port {}: the "
            "page's origin changed, so what it stored under the old one is not seen",
            remembered, server.preferredPortRefusal(), port);
    // An unchanged port is not rewritten. A first start, where remembered is 0, writes the new
    // port.
    if (port == remembered) return;
    const std::string file = serverPortFile(defaults);
    GCharPtr folder(g_path_get_dirname(file.c_str()));
    std::string error;
    // The folder is created with owner-only permissions, and the port is written atomically as
    // decimal text followed by a newline.
    if (g_mkdir_with_parents(folder.get(), 0700) != 0 ||
        !files::writeFileAtomically(file, std::to_string(port) + "\n", &error))
        log::error("cannot remember the server's port in {}: {}", file, error);
}

void alertServerStartFailure(const std::string& message) {
    gtk::AlertRequest alert;
    alert.title = "Run Error";
    alert.message = message;
    alert.buttons = {"Ok"};
    alert.style = gtk::AlertStyle::Informational;
    // The alert has no parent window, since it can appear before any window exists.
    gtk::runAlert(nullptr, alert);
}

}  // namespace

// ---- will-finish-launching -----------------------------------------------------------------

void AppDelegate::applicationWillFinishLaunching() {
    installTerminationSignalHandler();  // W1
    // W2 clears the launch flag so the start-up sequence can run exactly once. Termination after
    // the last window closes starts off and S3 may turn it on.
    hasAlreadyLanuched = false;         // W2
    enableShouldTerminateAfterLastWindowClosed = false;
    // W3 runs the configured tasks. hasAlreadyLanuched keeps W4 and a later
    // applicationDidFinishLaunching from running the start-up sequence a second time.
    process_tasks([this](std::optional<int> failure) {  // W3
        // W4: a failing task shows the main window at once; the tasks after it still run.
        if (failure && !hasAlreadyLanuched) private_applicationDidFinishLaunching();
    });
}

void AppDelegate::process_tasks(const TaskCompletion& completion) {
    const auto config = context_.utils->getMainconfigDic();
    const nlohmann::json* tasks = nullptr;
    // tasks stays null when there is no main configuration or it has no "Tasks" key, and
    // processStartupTasks receives that null.
    if (config && config->contains("Tasks")) tasks = &(*config)["Tasks"];
    processStartupTasks(tasks, completion, startupTaskServices());
}

// The services capture this delegate and the raw Utils pointer, so they can be used only while
// both are alive.
StartupTaskServices AppDelegate::startupTaskServices() {
    Utils* utils = context_.utils;
    StartupTaskServices services;
    services.expand = [this](const std::string& text) { return expandMacros(text); };
    services.buildVersion = [utils] { return utils->getAppBuildVersion(); };
    services.removeFile = [utils](const std::string& p) { return utils->removeFile(p); };
    services.removeDir = [utils](const std::string& p) { return utils->removeDir(p); };
    services.pathExists = [utils](const std::string& p) { return utils->checkPathisExists(p); };
    services.launch = launchTaskProgram;
    services.defaults = context_.defaults;
    return services;
}

// ---- did-finish-launching ------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching() {
    log::debug("applicationDidFinishLaunching");
    // This does nothing when W4 has already run the sequence after a failed task.
    if (!hasAlreadyLanuched) private_applicationDidFinishLaunching();
}

void AppDelegate::private_applicationDidFinishLaunching() {
    try {
        // The flag is set before anything can throw, so it stays set even when a later step fails.
        hasAlreadyLanuched = true;                                   // S1
        const auto appExInfo = context_.utils->getAppExConfigDic();  // S2
        // appEx is null when there is no extended configuration. The steps below then receive
        // null.
        const nlohmann::json* appEx = appExInfo ? &*appExInfo : nullptr;
        const auto settings = StartupSettings::read(  // S3
            appEx, [this](const std::string& text) { return expandMacros(text); });
        applyTerminationSetting(settings);
        startMode_ = chooseStartMode(settings);               // S4, S5
        log::levelled()->info(startModeLogLine(startMode_));  // S6
        createMainWindow(settings);                           // S7, S8
        showMainWindow();                                     // S9
        observeWindowClosing();                               // S10
        applyWindowSettings(appEx);                           // S11
    } catch (const std::exception& e) {
        log::levelled()->error("{}", e.what());
    }
    pthread_setname_np(pthread_self(), "mainThread");  // S12
}

std::optional<std::string> AppDelegate::update_env_string(const std::optional<std::string>& text) {
    return context_.utils->update_env_string(text);
}

std::string AppDelegate::expandMacros(const std::string& text) {
    // When update_env_string gives no value, the result is an empty string.
    return update_env_string(text).value_or("");
}

void AppDelegate::applyTerminationSetting(const StartupSettings& settings) {
    // The setting changes the flag only when the configuration names it; otherwise W2's false
    // stays.
    if (settings.enableShouldTerminateAfterLastWindowClosed)
        enableShouldTerminateAfterLastWindowClosed =
            *settings.enableShouldTerminateAfterLastWindowClosed;
}

// ---- S4, S5: the embedded server -----------------------------------------------------------

// The app scheme when the configuration chooses it and it can be served; else the server's
// modes as the configuration asks.
StartMode AppDelegate::chooseStartMode(const StartupSettings& settings) {
    // Any earlier server and its published pointer are dropped before a mode is chosen.
    httpServer.reset();
    context_.server = nullptr;
    // If the app scheme cannot be served, the server settings decide the mode as if it had not
    // been asked for.
    if (settings.enableAppScheme && serveThroughAppScheme(settings)) return StartMode::AppScheme;
    return settings.enableHttpServer ? startHttpServer(settings) : StartMode::NoServer;
}

// ---- the app scheme ------------------------------------------------------------------------

// The page's origin is app://<bundle id>: the same at every start, with no port another
// program could reach. The embedded server is not started in this mode.
bool AppDelegate::serveThroughAppScheme(const StartupSettings& settings) {
    const std::string identifier = context_.utils->getAppIdentifier();
    std::string why;
    // appSchemeHost returns no host when the identifier is unusable, with the reason in why.
    const auto host = appSchemeHost(identifier, &why);
    if (!host) {
        log::levelled()->error(
            "enableAppScheme: the bundle identifier \"{}\" cannot be the host of app:// "
            "({}); the page is loaded as without the app scheme",
            identifier, why);
        return false;
    }
    const std::string root =
        documentRoot(settings, (context_.bundle->resourcesDir() / "public").string());
    if (!files::canonicalRoot(root)) {
        log::levelled()->error(
            "enableAppScheme: {} is not a folder; the page is loaded as without the app scheme",
            root);
        return false;
    }
    if (settings.enableHttpServer)
        log::levelled()->info("enableAppScheme: the embedded server is not started");
    // Host and root are kept for createWindowOnAppScheme and collectAppOrigins.
    appSchemeHost_ = *host;
    appSchemeRoot_ = root;
    return true;
}

// The server serves the bundle's public folder (or the page's own public folder) on loopback;
// a failed start is said in an alert and the page comes from disk.
StartMode AppDelegate::startHttpServer(const StartupSettings& settings) {
    log::levelled();  // the console logger the server's lines go to
    // A remembered port is used only when the configuration sets no port (0). With a fixed port,
    // nothing is read and 0 is passed.
    const std::uint16_t remembered =
        settings.serverPort == 0 ? rememberedServerPort(*context_.defaults) : 0;
    configureHttpServer(settings, remembered);
    std::string error;
    // On a failed start httpServer stays set, context_.server stays null, and the mode is
    // NoServer.
    if (!httpServer->start(error)) return serverStartFailed(error);
    // The server is published to the context only after it has started.
    context_.server = httpServer.get();
    // The port is remembered only when the server chose it automatically.
    if (settings.serverPort == 0) rememberServerPort(*context_.defaults, remembered, *httpServer);
    context_.utils->http_server_port = httpServer->port();
    log::levelled()->info("启动HTTPSERVER成功!");
    return settleServerMode(settings);
}

void AppDelegate::configureHttpServer(const StartupSettings& settings,
                                      std::uint16_t rememberedPort) {
    httpServer = std::make_unique<server::HttpServer>();
    httpServer->setType("_http._tcp.");
    if (settings.serverPort != 0) httpServer->setPort(settings.serverPort);
    // A preferred port of 0 means none was remembered.
    httpServer->setPreferredPort(rememberedPort);
    // A new cookie value comes from randomHex at each start. The server is configured to require
    // it, and createWindowOnServer gives the same value to the web engine.
    serverCookie_ = randomHex(32);
    httpServer->setAccessCookie(server::kAccessCookieName, serverCookie_);
    const std::string bundleRoot = (context_.bundle->resourcesDir() / "public").string();
    log::levelled()->debug("Setting document root: {}", bundleRoot);
    httpServer->setDocumentRoot(documentRoot(settings, bundleRoot));
}

StartMode AppDelegate::serverStartFailed(const std::string& error) {
    const std::string message = "Error starting Web Server: " + error;
    alertServerStartFailure(message);
    log::levelled()->error(message);
    // Clearing the cookie makes serverAccessCookie return an empty string.
    serverCookie_.clear();
    return StartMode::NoServer;
}

// In external-server mode another server serves the page: this one stops again, and only its
// port stays known.
StartMode AppDelegate::settleServerMode(const StartupSettings& settings) {
    // Only onlyBuildInServer keeps the server running. Otherwise it is stopped and withdrawn from
    // the context; its object and port stay known.
    if (settings.onlyBuildInServer) return StartMode::BuiltInServer;
    httpServer->stop();
    context_.server = nullptr;
    serverCookie_.clear();
    return StartMode::ExternalServer;
}

std::string AppDelegate::serverAccessCookie() const {
    // The result has the form name=value, or is empty when no cookie is in use.
    return serverCookie_.empty() ? ""
                                 : std::string(server::kAccessCookieName) + "=" + serverCookie_;
}

// ---- S7, S8: the main window and its page --------------------------------------------------

void AppDelegate::createMainWindow(const StartupSettings& settings) {
    // The port is 0 when no server object exists.
    const std::uint16_t port = httpServer ? httpServer->port() : 0;
    // NoServer and ExternalServer both go to the start page chosen by chooseStartPage.
    if (startMode_ == StartMode::BuiltInServer)
        createWindowOnServer(settings, port);
    else if (startMode_ == StartMode::AppScheme)
        createWindowOnAppScheme(settings);
    else
        createWindowForStartPage(settings, port);
}

void AppDelegate::createWindowOnServer(const StartupSettings& settings, std::uint16_t port) {
    const std::string url = builtInServerURL(port);
    log::levelled()->info("weburl = {}", url);
    // Origins and the access cookie are set up before the window is created, so its page gets both
    // from its first load.
    collectAppOrigins(settings, url, port);
    gtk::WebEngine::addServerCookie(server::kAccessCookieName, serverCookie_);
    windowController = gtk::WindowController::initWithSpecURL(context_, url);
}

void AppDelegate::createWindowOnAppScheme(const StartupSettings& settings) {
    auto url = appSchemeStartURL(appSchemeHost_, settings.startPage);
    if (!url) {
        log::levelled()->error("startPage \"{}\" is no URL reference; index.html is loaded",
                               settings.startPage.value_or(""));
        // With no start page given, appSchemeStartURL is expected to produce the index.html URL;
        // the next lines dereference it without a further check.
        url = appSchemeStartURL(appSchemeHost_, std::nullopt);
    }
    log::levelled()->info("weburl = {}", *url);
    // The web context takes the application's origins when it is made, so the scheme (which
    // makes it) is registered once they are collected.
    collectAppOrigins(settings, *url, 0);
    std::string error;
    // A failure to serve the scheme is only logged, and the window is still created on the URL.
    if (!gtk::serveAppScheme(appSchemeHost_, appSchemeRoot_, error))
        log::levelled()->error("enableAppScheme: cannot serve {}: {}", appSchemeRoot_, error);
    windowController = gtk::WindowController::initWithSpecURL(context_, *url);
}

void AppDelegate::createWindowForStartPage(const StartupSettings& settings, std::uint16_t port) {
    Utils* utils = context_.utils;
    // The first test checks for a folder and the second for a file.
    const FileTests tests{[utils](const std::string& p) { return utils->checkPathIsDir(p); },
                          [utils](const std::string& p) { return utils->checkPathIsFile(p); }};
    const std::string page = chooseStartPage(settings, startMode_, port, tests);
    // The start page is resolved against the bundle so that origins match the URL the window will
    // load.
    collectAppOrigins(settings, gtk::WindowController::resolveURL(*context_.bundle, page), port);
    windowController = gtk::WindowController::initWithURL(context_, page);
}

// The documents that get the bridge: the bundle's resources, the custom public folder, the
// start page's folder or origin, the embedded server, the maker's debug host when it is the
// one in use, and what the configuration adds.
void AppDelegate::collectAppOrigins(const StartupSettings& settings, const std::string& startURL,
                                    std::uint16_t port) {
    // Without an AppOrigins object, no origins are collected at all.
    if (!appOrigins) return;
    AppOrigins& origins = *appOrigins;
    origins.addFolder(context_.bundle->resourcesDir().string());
    if (settings.enableSpecPublic && !settings.userSpecPublic.empty())
        origins.addDocument(settings.userSpecPublic);
    if (!startURL.empty()) origins.addDocument(startURL);
    if (startMode_ == StartMode::AppScheme) origins.add(appSchemeOrigin(appSchemeHost_));
    if (startMode_ == StartMode::BuiltInServer)
        for (const char* host : {"localhost", "127.0.0.1", "[::1]"})
            origins.add(std::string("http://") + host + ":" + std::to_string(port));
    Utils& utils = *context_.utils;
    if (utils.getEnableUseDebugHost()) origins.add(utils.getDebugServer());
    // Each rejected entry is logged and skipped, and the rest are still added.
    for (const auto& entry : settings.bridgeOrigins)
        if (!origins.add(entry))
            log::error(
                "bridgeOrigins: \"{}\" is not \"*\", an http(s) origin, a file URL or an "
                "absolute folder; left out",
                entry);
}

// ---- S9-S11: showing the window and applying the settings ----------------------------------

void AppDelegate::holdOpenedFilesUntilMainPageLoads() {
    // The handler fires on every load change but reacts only to finished loads. The delegate is
    // passed as the raw user data.
    g_signal_connect(windowController->webView(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             static_cast<AppDelegate*>(self)->mainPageDidLoad();
                     }),
                     this);
}

void AppDelegate::mainPageDidLoad() {
    // Only the first finished load delivers the queued files; later loads, such as reloads, do
    // nothing here.
    if (mainPageLoaded_) return;
    mainPageLoaded_ = true;
    // std::exchange empties the queue before posting. From this point application_openFiles posts
    // directly because mainPageLoaded_ is already true.
    for (auto& paths : std::exchange(openedBeforeMainPage_, {}))
        context_.notifications->post(kNotice_Custom_BRIGHTMOOR_ApplicationOpenFiles,
                                     nlohmann::json(std::move(paths)));
}

void AppDelegate::showMainWindow() {
    // The load handler is connected before the window is shown, so the first finished load cannot
    // be missed.
    holdOpenedFilesUntilMainPageLoads();
    gtk::WindowController::setMainController(windowController.get());
    // The menu bar and shortcuts are attached only when loadMainMenu has built the menu.
    if (menu_) {
        windowController->contentView().setMenuBar(menu_->menuBar());
        windowController->setAccelGroup(menu_->accelGroup());
    }
    windowController->showWindow();
    if (onMainWindowCreated) onMainWindowCreated(*windowController);
}

void AppDelegate::observeWindowClosing() {
    // Closing the main window and closing any window are reported through separate hooks.
    windowController->onWillClose = [this] { mainWindowDidClose(); };
    gtk::WindowController::setWindowDidClose([this] { windowDidClose(); });
}

void AppDelegate::applyWindowSettings(const nlohmann::json* appEx) {
    // The window settings expect that S7 has created windowController.
    platform::PlatformWindow& window = *windowController;
    private_process_window_style(appEx, window);
    private_process_window_size(appEx, window);
    private_process_window_menu(appEx, window);
    private_process_adjectWindowOtherFeature(appEx, window);
    private_process_adjectWebViewOtherFeature(appEx, window);
    private_process_native_app_rate_remind(appEx);
}

void AppDelegate::private_process_native_app_rate_remind(const nlohmann::json* appExInfo) {
    // The rate reminder is created once, on first use, and reused afterwards.
    if (!rateReminder_) rateReminder_ = makeDesktopRateReminder(context_);
    rateReminder_->common_native_app_rate_remind(appExInfo);
}

}  // namespace oriole
