// The application delegate: start-up sequence (AppStartup.cpp), window set-up from the main
// configuration (AppWindowSetup.cpp), menus by tag and their actions (AppMenus.cpp), the
// desktop's application events (AppDelegateEvents.cpp), and reopening, closing and
// termination (AppDelegate.cpp). What ties it to GTK's application is GtkApplicationGlue.
#pragma once

#include "core/config/AppOrigins.h"
#include "core/config/StartupSettings.h"
#include "core/tasks/StartupTasks.h"
#include "platform/Menus.h"
#include "platform/Window.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oriole::gtk {
class WindowController;
class MainMenu;
class GtkMenuItemAdapter;
}  // namespace oriole::gtk
namespace oriole::server {
class HttpServer;
}  // namespace oriole::server

namespace oriole {

struct AppContext;
class RateReminder;

class AppDelegate : public platform::MenuTags {
  public:
    /// The delegate of the application `context` describes; start-up sets the context's
    /// `server` while the embedded server runs. `context` outlives the delegate.
    explicit AppDelegate(AppContext& context);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Fields.
    std::unique_ptr<gtk::WindowController> windowController;
    /// The embedded server, when start-up made one (stopped again in external-server mode).
    std::unique_ptr<server::HttpServer> httpServer;
    /// The documents that get the bridge, shared with the web views; start-up fills it before
    /// the first web view is made.
    std::shared_ptr<AppOrigins> appOrigins;
    bool hasAlreadyLanuched = false;
    bool enableShouldTerminateAfterLastWindowClosed = false;
    platform::MenuItem* mainWindowMenuItem = nullptr;
    platform::MenuItem* MenuItem_File = nullptr;
    platform::Menu* mainMenu = nullptr;
    platform::Menu* fileMenu = nullptr;
    platform::MenuItem* MenuItem_App = nullptr;
    platform::Menu* appMenu = nullptr;

    /// Builds the GTK main menu and connects the menu fields to it.
    void loadMainMenu();

    // Application lifecycle.
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    void private_applicationDidFinishLaunching();
    /// Posts KLX_NOTICE_APP_TERMINATE; starts a new instance when a relaunch was asked for.
    void applicationWillTerminate();
    /// Reactivation: brings the main window back. Always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    bool applicationShouldTerminateAfterLastWindowClosed();

    // Application events from the desktop (GtkApplicationGlue connects them). Each logs its
    // name; the answers are the ones the desktop expects of a delegate that opens nothing
    // itself.
    bool application_openFile(const std::string& path);
    /// Posts kNotice_Custom_BRIGHTMOOR_ApplicationOpenFiles with all paths in one list.
    void application_openFiles(const std::vector<std::string>& paths);
    bool application_openFileWithoutUI(const std::string& path);
    bool application_openTempFile(const std::string& path);
    bool application_printFile(const std::string& path);
    void application_printFiles(const std::vector<std::string>& paths);
    bool application_delegateHandlesKey(const std::string& key);
    std::string application_willPresentError(const std::string& error) { return error; }
    bool applicationOpenUntitledFile();
    bool applicationShouldOpenUntitledFile();
    void applicationDidChangeScreenParameters();
    void applicationDidHide();
    void applicationDidUnhide();
    void applicationWillBecomeActive();
    void applicationDidBecomeActive() {}
    void applicationDidResignActive() {}
    void applicationDidUpdate() {}
    /// The main window was closed: the menu entry that reopens it shows.
    void mainWindowDidClose();
    /// A window of the application was closed, whichever: when it was the last one shown, the
    /// delegate is asked whether to quit, and quits when the configuration says so.
    void windowDidClose();

    std::optional<std::string> update_env_string(const std::optional<std::string>& text);

    /// Runs the configuration's start-up tasks; `completion` hears of each failure.
    void process_tasks(const TaskCompletion& completion);

    // Window set-up from AppExInfo; each does nothing without it.
    void private_process_window_style(const nlohmann::json* appExInfo, platform::PlatformWindow& w);
    void private_process_window_size(const nlohmann::json* appExInfo, platform::PlatformWindow& w);
    void private_process_window_menu(const nlohmann::json* appExInfo, platform::PlatformWindow& w);
    void _pri_process_hideButton(const nlohmann::json* appExInfo, platform::PlatformWindow& w,
                                 const char* key, platform::WindowButton button);
    void private_process_adjectWindowOtherFeature(const nlohmann::json*,
                                                  platform::PlatformWindow&) {}
    void private_process_adjectWebViewOtherFeature(const nlohmann::json*,
                                                   platform::PlatformWindow&) {}
    /// Arms the rate-the-application reminder (RateReminder) with the application settings.
    void private_process_native_app_rate_remind(const nlohmann::json* appExInfo);

    // Menus.
    platform::MenuItem* getMenuItemByTag(int tag);
    /// A new item (titled "-", or a separator) in the menu of the tag's group, placed before
    /// the item with the smallest tag not below it; none when that menu does not exist.
    platform::MenuItem* createNewMenuItemByTag(int tag, bool isSeparatorItem);
    /// The index of the item with the smallest tag not below `tag`, or -1.
    int getNearItemIndexWithMenu(platform::Menu* menu, int tag);
    /// The menu that items of a tag's group are created in.
    platform::Menu* menuForTagGroup(int tag);

    // Run-time actions: named actions that menu items send to the delegate.
    using MenuAction = std::function<void(platform::MenuItem* sender)>;
    /// The action name registered under `name` (the same name gives the same action).
    std::string createNewSeletor(const std::string& name);
    MenuAction createNewIMPWithBlcok(MenuAction block);
    /// Registers `imp` under `selector`: true when nothing had that name before.
    bool addNewClassMethod(const std::string& selector, MenuAction imp,
                           const std::string& argsFormat);
    /// Runs the action registered under `selector`; false when there is none.
    bool performAction(const std::string& selector, platform::MenuItem* sender);
    void openMainWindow();
    void setMenuItemShow();

    /// Handles the choice of a main-menu item: its run-time action when it was given one,
    /// else the standard action of its tag when it is one of the menu's own items; an item
    /// made at run time without an action does nothing.
    void performMenuAction(gtk::GtkMenuItemAdapter& item);

    /// The start mode chosen by the last start-up sequence.
    StartMode startMode() const { return startMode_; }
    /// "name=value" of the cookie the embedded server asks of every request ("" without one).
    std::string serverAccessCookie() const;

    /// Called once the main window exists (tests and developer tools hook in here).
    std::function<void(gtk::WindowController&)> onMainWindowCreated;

    // platform::MenuTags, for the page's menu properties and menus.
    platform::Menu* menuBar() override { return mainMenu; }
    platform::MenuItem* menuItemByTag(int tag) override { return getMenuItemByTag(tag); }
    platform::MenuItem* createMenuItemForTag(int tag, bool separator) override {
        return createNewMenuItemByTag(tag, separator);
    }
    bool addAction(const std::string& name, MenuAction action) override;

  private:
    // Start-up steps (AppStartup.cpp).
    StartupTaskServices startupTaskServices();
    /// The text with its path macros expanded ("" for none).
    std::string expandMacros(const std::string& text);
    void applyTerminationSetting(const StartupSettings& settings);
    StartMode chooseStartMode(const StartupSettings& settings);
    /// Sets the app scheme up when the configuration asks for it; false (said in the log)
    /// when it cannot be, and start-up goes on as without it.
    bool serveThroughAppScheme(const StartupSettings& settings);
    StartMode startHttpServer(const StartupSettings& settings);
    void configureHttpServer(const StartupSettings& settings, std::uint16_t rememberedPort);
    StartMode serverStartFailed(const std::string& error);
    StartMode settleServerMode(const StartupSettings& settings);
    void createMainWindow(const StartupSettings& settings);
    void createWindowOnServer(const StartupSettings& settings, std::uint16_t port);
    void createWindowOnAppScheme(const StartupSettings& settings);
    void createWindowForStartPage(const StartupSettings& settings, std::uint16_t port);
    void showMainWindow();
    /// Files opened before the main page has loaded wait for it: the page could not take them.
    void holdOpenedFilesUntilMainPageLoads();
    void mainPageDidLoad();
    void observeWindowClosing();
    void applyWindowSettings(const nlohmann::json* appExInfo);
    void collectAppOrigins(const StartupSettings& settings, const std::string& startURL,
                           std::uint16_t port);

    // Standard actions of the menu's own items (AppMenus.cpp).
    void performStandardMenuAction(int tag);
    void showAboutPanel();

    // Termination (AppDelegate.cpp).
    void installTerminationSignalHandler();
    void relaunchApplication();
    void releaseApplicationName();
    void handleTerminationSignal();

    AppContext& context_;
    std::unique_ptr<gtk::MainMenu> menu_;
    std::unique_ptr<RateReminder> rateReminder_;
    std::map<std::string, MenuAction> actions_;
    StartMode startMode_ = StartMode::NoServer;
    std::string serverCookie_;
    std::string appSchemeHost_;
    std::string appSchemeRoot_;
    bool terminating_ = false;
    bool mainPageLoaded_ = false;
    std::vector<std::vector<std::string>> openedBeforeMainPage_;
};

}  // namespace oriole
