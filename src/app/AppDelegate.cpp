/*
 * Runs the shell's application life cycle. At launch it runs the configured start-up tasks, then
 * builds the main window, either as soon as a task fails or when launching finishes, guarded so
 * that this happens once. That set-up reads the start-up settings and may start the embedded HTTP
 * server, keeping its port across starts and guarding it with a random access cookie. It then
 * chooses the start page, collects the origins that get the bridge, and applies the style, size
 * and menu keys of the extra configuration, each key on its own. Menu items are found and placed
 * by numeric tag, with tags grouped in hundreds under owner items, and run-time menu actions live
 * in a map keyed by selector. SIGTERM posts the terminate notice and ends the process five seconds
 * later; a normal termination may relaunch the bundle after releasing its session-bus name.
 */
#include "app/AppDelegate.h"

#include "app/RateReminder.h"
#include "core/Utils.h"
#include "core/config/Bundle.h"
#include "core/config/JsonFile.h"
#include "core/files/FileOperations.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "core/runtime/NotificationCenter.h"
#include "core/runtime/SecureRandom.h"
#include "core/script/ValueConv.h"
#include "core/store/DefaultsStore.h"
#include "platform/gtk/Dialogs.h"
#include "platform/gtk/MainMenu.h"
#include "platform/gtk/WebEngine.h"
#include "platform/gtk/WindowController.h"
#include "server/HttpServer.h"

#include <glib-unix.h>
#include <pthread.h>
#include <unistd.h>

#include <cmath>

namespace oriole {
namespace {

using platform::WindowButton;

// Uses at(), which throws when the key is absent, so callers use it only inside withKey, where the
// key is known to be present. The key is passed on for the error text.
bool keyBool(const nlohmann::json& dictionary, const char* key) {
    return boolValue(dictionary.at(key), key);
}

// Reads a two-element list as width and height and adds the offset to the height only. For
// example, [800, 600] with offset 28 gives 800 × 628.
platform::Size sizeFrom(const nlohmann::json& value, const char* key, double offset) {
    return {doubleValue(arrayElement(value, 0, key), key),
            doubleValue(arrayElement(value, 1, key), key) + offset};
}

// Iterates a list-valued key; a value that is not a list is a shape fault. An element with a
// value of the wrong shape is logged and skipped.
template <typename Fn>
void forEachObject(const nlohmann::json& list, const char* key, Fn&& fn) {
    // This throw is caught by the readKeyOrDefault that withKey wraps around its callers, so a bad
    // list skips only its own key.
    if (!list.is_array())
        throw BadValue(std::string(key) + " of type " + list.type_name() + " is not a list");
    for (const auto& element : list)
        if (element.is_object()) readKeyOrDefault([&] { fn(element); });
}

int tagOf(const nlohmann::json& element) {
    // An element without a tag gets -9999, which getMenuItemByTag then searches for like any other
    // tag, in the group -10000.
    return element.contains("tag") ? static_cast<int>(integerValue(element["tag"], "tag")) : -9999;
}

// Applies one present key; a value of the wrong shape is logged and the key left unapplied,
// so one bad key never stops the set-up of the others.
template <typename Fn>
void withKey(const nlohmann::json* dictionary, const char* key, Fn&& apply) {
    // An absent key runs nothing and logs nothing.
    if (dictionaryHasKey(key, dictionary)) readKeyOrDefault(apply);
}

}  // namespace

AppDelegate::AppDelegate() = default;

// The static window-close hook captures this delegate (see S10), so it is cleared before the
// delegate goes away.
AppDelegate::~AppDelegate() {
    gtk::WindowController::setWindowDidClose(nullptr);
    // Removes every observer this delegate registered on the default center.
    for (auto token : eventObservers_) NotificationCenter::defaultCenter().removeObserver(token);
}

void AppDelegate::loadMainMenu() {
    // The menu reports each chosen item back here through performMenuAction.
    menu_ = std::make_unique<gtk::MainMenu>(
        Utils::sharedInstance().getAppName(),
        [this](gtk::GtkMenuItemAdapter& item) { performMenuAction(item); });
    // Keeps the menus and items in fields, because tag lookup, item insertion and the main-window
    // item use them later.
    mainMenu = menu_->mainMenu();
    fileMenu = menu_->fileMenu();
    appMenu = menu_->appMenu();
    MenuItem_File = menu_->menuItemFile();
    MenuItem_App = menu_->menuItemApp();
    mainWindowMenuItem = menu_->mainWindowMenuItem();
    // The "main window" item stays hidden while the main window is open; setMenuItemShow shows it
    // again.
    mainWindowMenuItem->setHidden(true);
}

// ---- start-up ------------------------------------------------------------------------------

void AppDelegate::applicationWillFinishLaunching() {
    installTerminationSignalHandler();  // W1
    hasAlreadyLanuched = false;         // W2
    enableShouldTerminateAfterLastWindowClosed = false;
    // The completion gets the failure of a task, if any. Because hasAlreadyLanuched was cleared
    // above, the first failure builds the window early, and the later
    // applicationDidFinishLaunching then does nothing.
    process_tasks([this](std::optional<int> failure) {  // W3
        // W4: a failing task shows the main window at once; the tasks after it still run.
        if (failure && !hasAlreadyLanuched) private_applicationDidFinishLaunching();
    });
}

void AppDelegate::process_tasks(const TaskCompletion& completion) {
    Utils& utils = Utils::sharedInstance();
    const auto config = utils.getMainconfigDic();
    const nlohmann::json* tasks = nullptr;
    // tasks stays null when there is no main configuration or it has no "Tasks" key;
    // processStartupTasks receives that null.
    if (config && config->contains("Tasks")) tasks = &(*config)["Tasks"];
    StartupTaskServices services;
    services.expand = [this](const std::string& text) {
        // An expansion that yields nothing becomes an empty text.
        return update_env_string(text).value_or("");
    };
    // The lambdas capture the Utils singleton by reference.
    services.buildVersion = [&utils] { return utils.getAppBuildVersion(); };
    services.removeFile = [&utils](const std::string& p) { return utils.removeFile(p); };
    services.removeDir = [&utils](const std::string& p) { return utils.removeDir(p); };
    services.pathExists = [&utils](const std::string& p) { return utils.checkPathisExists(p); };
    services.launch = launchTaskProgram;
    services.defaults = &DefaultsStore::standard();
    processStartupTasks(tasks, completion, services);
}

namespace {

// Where the port of the last start is kept, beside the application's defaults.
std::string serverPortFile() {
    // The port file sits in the folder that holds the defaults file.
    return (DefaultsStore::standard().file().parent_path() / "server-port").string();
}

std::uint16_t rememberedServerPort() {
    gchar* text = nullptr;
    // A missing or unreadable file gives 0, meaning no port is remembered.
    if (!g_file_get_contents(serverPortFile().c_str(), &text, nullptr, nullptr)) return 0;
    GCharPtr owned(text);
    // Parses the leading digits: "8080\n" gives 8080, while "0", "70000" or text without digits
    // all give 0.
    const guint64 port = g_ascii_strtoull(text, nullptr, 10);
    return port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
}

// The page's origin carries the port: the same port at every start keeps what the page stored
// (local storage, IndexedDB, cookies) visible to it.
void rememberServerPort(std::uint16_t remembered, const server::HttpServer& server) {
    const std::uint16_t port = server.port();
    // Warns only when a port was remembered and the server ended up on another one.
    if (remembered != 0 && port != remembered)
        log::levelled()->warn(
            "HTTP server: port {} of the last start is not free ({}); serving on port {}: the "
            "page's origin changed, so what it stored under the old one is not seen",
            remembered, server.preferredPortRefusal(), port);
    // An unchanged port is not written again. On a first start (remembered 0) that binds, for
    // example, port 49152, the file receives "49152\n".
    if (port == remembered) return;
    const std::string file = serverPortFile();
    GCharPtr folder(g_path_get_dirname(file.c_str()));
    std::string error;
    // Creates the folder, owner-only, if needed, and writes the file atomically; a failure is only
    // logged.
    if (g_mkdir_with_parents(folder.get(), 0700) != 0 ||
        !files::writeFileAtomically(file, std::to_string(port) + "\n", &error))
        log::error("cannot remember the server's port in {}: {}", file, error);
}

}  // namespace

// S5: the server serves the bundle's public folder (or the page's own public folder) on
// loopback; a failed start is said in an alert and the page comes from disk.
StartMode AppDelegate::startHttpServer(const StartupSettings& settings) {
    // Called first so the console logger exists before the server writes its first lines.
    log::levelled();  // the console logger the server's lines go to
    httpServer = std::make_unique<server::HttpServer>();
    httpServer->setType("_http._tcp.");
    // An explicit port is set as the port itself. A remembered port is only a preference,
    // consulted when no port is fixed; otherwise 0 is passed as the preference.
    if (settings.serverPort != 0) httpServer->setPort(settings.serverPort);
    const std::uint16_t remembered = settings.serverPort == 0 ? rememberedServerPort() : 0;
    httpServer->setPreferredPort(remembered);
    // A fresh random cookie on every start. The same value is given to the web engine in S7, so
    // requests from the page can carry it.
    serverCookie_ = randomHex(32);
    httpServer->setAccessCookie(server::kAccessCookieName, serverCookie_);
    const std::string bundleRoot = (Bundle::main().resourcesDir() / "public").string();
    log::levelled()->debug("Setting document root: {}", bundleRoot);
    // The custom public folder wins only when it is enabled and not empty.
    httpServer->setDocumentRoot(settings.enableSpecPublic && !settings.userSpecPublic.empty()
                                    ? settings.userSpecPublic
                                    : bundleRoot);
    std::string error;
    // On a failed start the cookie is cleared, so serverAccessCookie returns "", and the page is
    // served without the server.
    if (!httpServer->start(error)) {
        const std::string message = "Error starting Web Server: " + error;
        gtk::AlertRequest alert;
        alert.title = "Run Error";
        alert.message = message;
        alert.buttons = {"Ok"};
        alert.style = gtk::AlertStyle::Informational;
        gtk::runAlert(nullptr, alert);
        log::levelled()->error(message);
        serverCookie_.clear();
        return StartMode::NoServer;
    }
    // The port is remembered only when the configuration did not fix one.
    if (settings.serverPort == 0) rememberServerPort(remembered, *httpServer);
    // Published through Utils for other code that needs the port.
    Utils::sharedInstance().http_server_port = httpServer->port();
    log::levelled()->info("启动HTTPSERVER成功!");
    if (settings.onlyBuildInServer) return StartMode::BuiltInServer;
    // For ExternalServer the server object is kept after stopping, so the port read at S4 still
    // has a source.
    httpServer->stop();  // an external server serves the page; the port stays known
    serverCookie_.clear();
    return StartMode::ExternalServer;
}

std::string AppDelegate::serverAccessCookie() const {
    // Either empty or "name=value", in the form of a cookie header pair.
    return serverCookie_.empty() ? ""
                                 : std::string(server::kAccessCookieName) + "=" + serverCookie_;
}

// The documents that get the bridge: the bundle's resources, the custom public folder, the
// start page's folder or origin, the embedded server, the maker's debug host when it is the
// one in use, and what the configuration adds.
void AppDelegate::collectAppOrigins(const StartupSettings& settings, const std::string& startURL,
                                    std::uint16_t port) {
    // Without an AppOrigins object, nothing is collected.
    if (!appOrigins) return;
    AppOrigins& origins = *appOrigins;
    origins.addFolder(Bundle::main().resourcesDir().string());
    if (settings.enableSpecPublic && !settings.userSpecPublic.empty())
        origins.addDocument(settings.userSpecPublic);
    if (!startURL.empty()) origins.addDocument(startURL);
    if (startMode_ == StartMode::BuiltInServer)
        for (const char* host : {"localhost", "127.0.0.1", "[::1]"})
            origins.add(std::string("http://") + host + ":" + std::to_string(port));
    Utils& utils = Utils::sharedInstance();
    if (utils.getEnableUseDebugHost()) origins.add(utils.getDebugServer());
    // Configured entries that add() refuses are logged and left out, and the rest still go in.
    for (const auto& entry : settings.bridgeOrigins)
        if (!origins.add(entry))
            log::error(
                "bridgeOrigins: \"{}\" is not \"*\", an http(s) origin, a file URL or an "
                "absolute folder; left out",
                entry);
}

void AppDelegate::applicationDidFinishLaunching() {
    log::debug("applicationDidFinishLaunching");
    // Skipped when a failing start-up task has already built the window.
    if (!hasAlreadyLanuched) private_applicationDidFinishLaunching();
}

void AppDelegate::private_applicationDidFinishLaunching() {
    Utils& utils = Utils::sharedInstance();
    try {
        // Set before any work, so a later call sees it even if the set-up below throws partway.
        hasAlreadyLanuched = true;                         // S1
        const auto appExInfo = utils.getAppExConfigDic();  // S2
        const nlohmann::json* appEx = appExInfo ? &*appExInfo : nullptr;

        // Setting texts go through the same environment expansion as the tasks, with nothing
        // mapped to an empty text.
        const auto settings = StartupSettings::read(  // S3
            appEx,
            [this](const std::string& text) { return update_env_string(text).value_or(""); });
        // The setting is optional; when it is absent, the value set in
        // applicationWillFinishLaunching stays.
        if (settings.enableShouldTerminateAfterLastWindowClosed)
            enableShouldTerminateAfterLastWindowClosed =
                *settings.enableShouldTerminateAfterLastWindowClosed;

        // Any server from an earlier set-up is dropped before the start mode is chosen.
        httpServer.reset();  // S4
        startMode_ = settings.enableHttpServer ? startHttpServer(settings) : StartMode::NoServer;
        // 0 when the server is disabled and no server object exists.
        const std::uint16_t port = httpServer ? httpServer->port() : 0;
        log::levelled()->info(startModeLogLine(startMode_));  // S6

        if (startMode_ == StartMode::BuiltInServer) {  // S7
            const std::string url = builtInServerURL(port);
            log::levelled()->info("weburl = {}", url);
            collectAppOrigins(settings, url, port);
            // The access cookie goes to the web engine before the window controller loads the
            // server's URL.
            gtk::WebEngine::addServerCookie(server::kAccessCookieName, serverCookie_);
            windowController = gtk::WindowController::initWithSpecURL(url);
        } else {  // S8
            const FileTests tests{[&](const std::string& p) { return utils.checkPathIsDir(p); },
                                  [&](const std::string& p) { return utils.checkPathIsFile(p); }};
            const std::string page = chooseStartPage(settings, startMode_, port, tests);
            // The origins get the resolved form of the page, the same URL the window then loads.
            collectAppOrigins(settings, gtk::WindowController::resolveURL(page), port);
            windowController = gtk::WindowController::initWithURL(page);
        }

        // S9
        gtk::WindowController::setMainController(windowController.get());
        if (menu_) {
            windowController->contentView().setMenuBar(menu_->menuBar());
            windowController->setAccelGroup(menu_->accelGroup());
        }
        windowController->showWindow();
        if (onMainWindowCreated) onMainWindowCreated(*windowController);

        // S10
        windowController->onWillClose = [this] { mainWindowDidClose(); };
        // The static hook captures this delegate; the destructor clears it.
        gtk::WindowController::setWindowDidClose([this] { windowDidClose(); });

        // S11
        platform::PlatformWindow& window = *windowController;
        // Each step returns at once when there is no extra configuration; otherwise each applies
        // its keys independently.
        private_process_window_style(appEx, window);
        private_process_window_size(appEx, window);
        private_process_window_menu(appEx, window);
        private_process_adjectWindowOtherFeature(appEx, window);
        private_process_adjectWebViewOtherFeature(appEx, window);
        private_process_native_app_rate_remind(appEx);
    } catch (const std::exception& e) {
        log::levelled()->error("{}", e.what());
    }
    pthread_setname_np(pthread_self(), "mainThread");  // S12
}

void AppDelegate::private_process_native_app_rate_remind(const nlohmann::json* appExInfo) {
    // The reminder is created on first use and kept for later calls.
    if (!rateReminder_) rateReminder_ = makeDesktopRateReminder();
    rateReminder_->common_native_app_rate_remind(appExInfo);
}

// Hands the expansion to Utils; callers map an empty result to "".
std::optional<std::string> AppDelegate::update_env_string(const std::optional<std::string>& text) {
    return Utils::sharedInstance().update_env_string(text);
}

// ---- window set-up -------------------------------------------------------------------------

void AppDelegate::private_process_window_style(const nlohmann::json* appEx,
                                               platform::PlatformWindow& window) {
    if (!appEx) return;
    // Starts from the window's current mask. The keys change bits in this copy, and the result is
    // applied once at the end.
    unsigned long mask = window.styleMask();
    auto applyFlag = [&](const char* key, unsigned long flag) {
        withKey(appEx, key, [&] {
            if (keyBool(*appEx, key))
                mask |= flag;
            else
                mask &= ~flag;
        });
    };
    // A cleared control flag also hides its button; the hide keys below may show it again.
    auto applyControl = [&](const char* key, unsigned long flag, WindowButton button) {
        withKey(appEx, key, [&] {
            if (keyBool(*appEx, key)) {
                mask |= flag;
            } else {
                mask &= ~flag;
                // Hiding the button here lets a later hide key show it again.
                window.setButtonHidden(button, true);
            }
        });
    };

    applyFlag("hasTitleBar", platform::kStyleTitled);
    withKey(appEx, "hasShadow", [&] { window.setHasShadow(keyBool(*appEx, "hasShadow")); });
    applyFlag("hasTextured", platform::kStyleTexturedBackground);
    applyFlag("hasUnifiedTitleAndToolbarWindow", platform::kStyleUnifiedTitleAndToolbar);
    applyControl("hasCloseControls", platform::kStyleClosable, WindowButton::Close);
    applyControl("hasMinimizeControls", platform::kStyleMiniaturizable, WindowButton::Miniaturize);
    applyControl("hasResizeControls", platform::kStyleResizable, WindowButton::Zoom);
    withKey(appEx, "hasToolbarButtonControls",
            [&] { keyBool(*appEx, "hasToolbarButtonControls"); });

    // The hide keys run after the control keys, so they have the final say over each button's
    // visibility.
    _pri_process_hideButton(appEx, window, "hideCloseButton", WindowButton::Close);
    _pri_process_hideButton(appEx, window, "hideMiniaturizeButton", WindowButton::Miniaturize);
    _pri_process_hideButton(appEx, window, "hideZoomButton", WindowButton::Zoom);
    _pri_process_hideButton(appEx, window, "hideToolbarButton", WindowButton::Toolbar);
    _pri_process_hideButton(appEx, window, "hideDocumentIconButton", WindowButton::DocumentIcon);
    _pri_process_hideButton(appEx, window, "hideDocumentVersionsButton",
                            WindowButton::DocumentVersions);
    _pri_process_hideButton(appEx, window, "hideFullScreenButton", WindowButton::FullScreen);

    // Read without the title-bar offset, unlike the sizes.
    withKey(appEx, "contentAspectRatio", [&] {
        window.setContentAspectRatio(
            sizeFrom((*appEx)["contentAspectRatio"], "contentAspectRatio", 0));
    });

    window.setStyleMask(mask);
}

void AppDelegate::_pri_process_hideButton(const nlohmann::json* appEx,
                                          platform::PlatformWindow& window, const char* key,
                                          WindowButton button) {
    withKey(appEx, key, [&] { window.setButtonHidden(button, keyBool(*appEx, key)); });
}

void AppDelegate::private_process_window_size(const nlohmann::json* appEx,
                                              platform::PlatformWindow& window) {
    if (!appEx) return;
    double offset = 0.0;
    // With autoOffset true, the title-bar height is added to the heights of maxSize, minSize and
    // size, so this key is read before them. For example, a 37-pixel bar and size [1000, 700] give
    // a 1000 × 737 frame.
    withKey(appEx, "autoOffset", [&] {
        if (keyBool(*appEx, "autoOffset")) offset = window.titleBarHeight();
    });
    withKey(appEx, "maxSize",
            [&] { window.setMaxSize(sizeFrom((*appEx)["maxSize"], "maxSize", offset)); });
    withKey(appEx, "minSize",
            [&] { window.setMinSize(sizeFrom((*appEx)["minSize"], "minSize", offset)); });
    withKey(appEx, "size", [&] {
        const platform::Size size = sizeFrom((*appEx)["size"], "size", offset);
        platform::Rect frame = window.frame();
        frame.width = size.width;
        frame.height = size.height;
        // Only width and height change; the frame keeps its origin.
        window.setFrame(frame, true);
    });
}

void AppDelegate::private_process_window_menu(const nlohmann::json* appEx,
                                              platform::PlatformWindow&) {
    if (!appEx) return;
    withKey(appEx, "menuHideList", [&] {
        forEachObject((*appEx)["menuHideList"], "menuHideList", [&](const nlohmann::json& e) {
            // An entry without "hide" hides its item; a tag that finds no item is ignored.
            const bool hide = e.contains("hide") ? boolValue(e["hide"], "hide") : true;
            if (auto* item = getMenuItemByTag(tagOf(e))) item->setHidden(hide);
        });
    });
    withKey(appEx, "menuTitleList", [&] {
        forEachObject((*appEx)["menuTitleList"], "menuTitleList", [&](const nlohmann::json& e) {
            const std::string title = e.contains("title") ? textValue(e["title"], "title") : "";
            const std::string method =
                e.contains("method") ? textValue(e["method"], "method") : "rp";
            auto* item = getMenuItemByTag(tagOf(e));
            if (!item) return;
            const std::string old = item->title();
            const std::string expanded = update_env_string(title).value_or("");
            if (method == "rp")
                item->setTitle(expanded);
            else if (method == "p+")
                item->setTitle(expanded + old);
            else if (method == "+s")
                item->setTitle(old + expanded);
            else if (method == "re")
                item->setTitle(update_env_string(old).value_or(""));
            else
                item->setTitle("");
        });
    });
    // Runs only when extra configuration exists, since the function returns early without it.
    if (mainWindowMenuItem) mainWindowMenuItem->setTitle(Utils::sharedInstance().getAppName());
}

// ---- menus ---------------------------------------------------------------------------------

platform::MenuItem* AppDelegate::getMenuItemByTag(int tag) {
    // Looks only at the direct items of one menu, and copes with a null menu.
    auto find = [tag](platform::Menu* menu) -> platform::MenuItem* {
        if (!menu) return nullptr;
        for (auto* item : menu->items())
            if (item->tag() == tag) return item;
        return nullptr;
    };
    for (platform::Menu* menu : {mainMenu, fileMenu, appMenu})
        if (auto* item = find(menu)) return item;
    // The owner's tag is the tag rounded down to a hundred: 215 gives 200, and -50 gives -100. The
    // owner is looked for among the main menu's items, and its submenu is then searched.
    const int groupTag = static_cast<int>(std::floor(tag / 100.0)) * 100;
    platform::MenuItem* owner = nullptr;
    if (mainMenu)
        for (auto* item : mainMenu->items())
            if (item->tag() == groupTag) {
                owner = item;
                break;
            }
    return owner ? find(owner->submenu()) : nullptr;
}

platform::Menu* AppDelegate::menuForTagGroup(int tag) {
    auto submenuOf = [this](int ownerTag) -> platform::Menu* {
        if (!mainMenu) return nullptr;
        for (auto* item : mainMenu->items())
            if (item->tag() == ownerTag) return item->submenu();
        return nullptr;
    };
    // Tags 101–200 go to the file menu, 201–300, 301–400 and 801–900 to the submenus of items
    // tagged 200, 300 and 800, and 901–1000 to the app menu; every other tag, 500 for example,
    // goes to the main menu.
    if (tag >= 101 && tag <= 200) return fileMenu;
    if (tag >= 201 && tag <= 300) return submenuOf(200);
    if (tag >= 301 && tag <= 400) return submenuOf(300);
    if (tag >= 801 && tag <= 900) return submenuOf(800);
    if (tag >= 901 && tag <= 1000) return appMenu;
    return mainMenu;
}

// Returns the index of the item with the smallest tag that is not below tag, or -1 when there is
// none. For example, items tagged 100, 300 and 260 with tag 250 give index 2.
int AppDelegate::getNearItemIndexWithMenu(platform::Menu* menu, int tag) {
    if (!menu) return -1;
    const auto items = menu->items();
    int found = -1;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        const int candidate = items[i]->tag();
        if (candidate >= tag && (found < 0 || candidate < items[found]->tag())) found = i;
    }
    return found;
}

platform::MenuItem* AppDelegate::createNewMenuItemByTag(int tag, bool isSeparatorItem) {
    platform::Menu* menu = menuForTagGroup(tag);
    if (!menu) return nullptr;
    const int index = getNearItemIndexWithMenu(menu, tag);
    // A new item goes in front of the nearest item with a higher or equal tag; before is null when
    // every tag is lower.
    platform::MenuItem* before = index >= 0 ? menu->items()[index] : nullptr;
    return menu->insertItem(before, tag, isSeparatorItem);
}

std::string AppDelegate::createNewSeletor(const std::string& name) {
    return name;
}

AppDelegate::MenuAction AppDelegate::createNewIMPWithBlcok(MenuAction block) {
    return block;
}

bool AppDelegate::addNewClassMethod(const std::string& selector, MenuAction imp,
                                    const std::string&) {
    // Refuses an empty selector, an empty action, or a selector already in the map, so the first
    // registration stays.
    if (selector.empty() || !imp || actions_.count(selector)) return false;
    actions_.emplace(selector, std::move(imp));
    return true;
}

bool AppDelegate::performAction(const std::string& selector, platform::MenuItem* sender) {
    const auto action = actions_.find(selector);
    // An unknown selector runs nothing and returns false.
    if (action == actions_.end()) return false;
    action->second(sender);
    return true;
}

void AppDelegate::openMainWindow() {
    // With the main window shown again, its menu item is hidden once more.
    if (mainWindowMenuItem) mainWindowMenuItem->setHidden(true);
    if (windowController) windowController->showWindow();
}

void AppDelegate::setMenuItemShow() {
    if (mainWindowMenuItem) mainWindowMenuItem->setHidden(false);
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    // Shows the main window only when no window is visible, and always reports the reopen as
    // handled.
    if (!hasVisibleWindows) openMainWindow();
    return true;
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() {
    log::info("-applicationShouldTerminateAfterLastWindowClosed:");
    return enableShouldTerminateAfterLastWindowClosed;
}

void AppDelegate::performMenuAction(gtk::GtkMenuItemAdapter& item) {
    // An item given a run-time action sends it instead of its tag's own action. The item is
    // the one chosen, never another found by the same tag.
    const int tag = item.tag();
    // A run-time action replaces the tag's built-in behaviour, even when the action is unknown.
    if (const std::string action = item.action(); !action.empty()) {
        if (!performAction(action, &item))
            log::error("menu item {} sends the unknown action {}", tag, action);
        return;
    }
    // Items that are not standard have no built-in behaviour.
    if (!item.standard()) return;
    GApplication* app = g_application_get_default();
    // There is an active window only when the default application is a GtkApplication.
    GtkWindow* active = app && GTK_IS_APPLICATION(app)
                            ? gtk_application_get_active_window(GTK_APPLICATION(app))
                            : nullptr;
    WebKitWebView* view = windowController ? windowController->webView() : nullptr;
    // Editing commands do nothing when there is no web view.
    auto edit = [&](const char* command) {
        if (view) webkit_web_view_execute_editing_command(view, command);
    };
    switch (tag) {
        case gtk::kTagQuit:
            if (app) g_application_quit(app);
            break;
        case gtk::kTagCloseWindow:
            if (active) gtk_window_close(active);
            break;
        case gtk::kTagHide:
        case gtk::kTagMinimize:
            if (active) gtk_window_iconify(active);
            break;
        case gtk::kTagZoom:
            if (active) {
                if (gtk_window_is_maximized(active))
                    gtk_window_unmaximize(active);
                else
                    gtk_window_maximize(active);
            }
            break;
        case gtk::kTagToggleFullScreen:
            // XOR flips the full-screen bit: it is set when clear and cleared when set.
            if (windowController)
                windowController->setStyleMask(windowController->styleMask() ^
                                               platform::kStyleFullScreen);
            break;
        case gtk::kTagReload:
            if (view) webkit_web_view_reload(view);
            break;
        case gtk::kTagUndo:
            edit(WEBKIT_EDITING_COMMAND_UNDO);
            break;
        case gtk::kTagRedo:
            edit(WEBKIT_EDITING_COMMAND_REDO);
            break;
        case gtk::kTagCut:
            edit(WEBKIT_EDITING_COMMAND_CUT);
            break;
        case gtk::kTagCopy:
            edit(WEBKIT_EDITING_COMMAND_COPY);
            break;
        case gtk::kTagPaste:
            edit(WEBKIT_EDITING_COMMAND_PASTE);
            break;
        case gtk::kTagSelectAll:
            edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
            break;
        case gtk::kTagMainWindow:
            openMainWindow();
            break;
        case gtk::kTagAbout: {
            Utils& utils = Utils::sharedInstance();
            gtk_show_about_dialog(windowController ? windowController->window() : nullptr,
                                  "program-name", utils.getAppName().c_str(), "version",
                                  utils.getAppVersion().c_str(), nullptr);
            break;
        }
        default:
            break;
    }
}

// ---- termination ---------------------------------------------------------------------------

void AppDelegate::applicationWillTerminate() {
    // The terminate notice is posted before any relaunch starts.
    NotificationCenter::defaultCenter().post(KLX_NOTICE_APP_TERMINATE);
    log::info("App exit");
    if (Utils::sharedInstance().wantRelaunch) relaunchApplication();
}

// The new instance must find no running one to hand its launch to: the name this instance
// holds on the session bus goes now instead of when the process has ended.
void AppDelegate::releaseApplicationName() {
    GApplication* app = g_application_get_default();
    GDBusConnection* bus = app ? g_application_get_dbus_connection(app) : nullptr;
    const char* id = app ? g_application_get_application_id(app) : nullptr;
    // Nothing to release without a default application, its bus connection, or an application id.
    if (!bus || !id) return;
    GErrorPtr error;
    // Asks the bus daemon with a 2000 ms timeout and leaves the reply type unchecked; a failure is
    // only logged.
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
        GErrorOut(error)));
    if (!reply) log::warn("cannot release {}: {}", id, error ? error->message : "unknown");
}

void AppDelegate::relaunchApplication() {
    // A new instance of this shell for the same bundle, without further arguments; it does
    // not share this one's input.
    releaseApplicationName();
    const std::string executable = Bundle::main().executablePath().string();
    const std::string bundle = Bundle::main().path().string();
    // The new process gets only the bundle path; stdin comes from /dev/null, as the flags below
    // set.
    const char* argv[] = {executable.c_str(), "--bundle", bundle.c_str(), nullptr};
    GErrorPtr error;
    GPid pid = 0;
    if (executable.empty() || !g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                                             static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL),
                                             nullptr, nullptr, &pid, GErrorOut(error)))
        log::error("cannot relaunch {}: {}", bundle, error ? error->message : "no executable");
    else
        g_spawn_close_pid(pid);
}

void AppDelegate::installTerminationSignalHandler() {
    // The handler runs on the main loop, never in signal context; the source stays installed
    // for the life of the process.
    const guint source = g_unix_signal_add(
        SIGTERM,
        +[](gpointer self) -> gboolean {
            try {
                static_cast<AppDelegate*>(self)->handleTerminationSignal();
            } catch (const std::exception& e) {
                log::error("termination failed: {}", e.what());
            }
            // The source stays in place, so a second SIGTERM reaches handleTerminationSignal,
            // which returns at once.
            return G_SOURCE_CONTINUE;
        },
        this);
    if (source == 0) log::warn("Can't register handle for SIGTERM; continuing");
}

void AppDelegate::handleTerminationSignal() {
    // Only the first signal starts the shutdown.
    if (terminating_) return;
    terminating_ = true;
    const std::string appName = Utils::sharedInstance().getAppName();
    NotificationCenter::defaultCenter().post(KLX_NOTICE_APP_TERMINATE);
    log::info("##[App:{}]## will about to exit...", appName);
    // The main loop keeps running during the grace period so observers can finish their work.
    auto* name = new std::string(appName);
    // After 5000 ms at high priority it syncs the defaults, shuts the log down and calls _exit(0),
    // which ends the process without exit handlers or static destructors; the callback never
    // returns.
    g_timeout_add_full(
        G_PRIORITY_HIGH, 5000,
        +[](gpointer data) -> gboolean {
            log::info("##[App:{}]## completely exit...", *static_cast<std::string*>(data));
            DefaultsStore::standard().synchronize();
            log::shutdown();
            _exit(0);
        },
        name, +[](gpointer data) { delete static_cast<std::string*>(data); });
}

}  // namespace oriole
