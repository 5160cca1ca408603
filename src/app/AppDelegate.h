// The application delegate: start-up sequence, window set-up from the main configuration,
// menu lookup by tag, and termination.
#pragma once

#include "core/config/StartupSettings.h"
#include "core/tasks/StartupTasks.h"
#include "platform/Window.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace oriole::gtk {
class WindowController;
class MainMenu;
}  // namespace oriole::gtk
namespace oriole::server {
class HttpServer;
}  // namespace oriole::server

namespace oriole {

class AppDelegate {
  public:
    AppDelegate();
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Fields.
    std::unique_ptr<gtk::WindowController> windowController;
    /// The embedded server, when start-up made one (stopped again in external-server mode).
    std::unique_ptr<server::HttpServer> httpServer;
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
    void applicationWillTerminate();
    /// Reactivation: brings the main window back. Always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    bool applicationShouldTerminateAfterLastWindowClosed();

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
    void private_process_native_app_rate_remind(const nlohmann::json*) {}

    // Menus.
    platform::MenuItem* getMenuItemByTag(int tag);
    void openMainWindow();
    void setMenuItemShow();

    /// Handles a main-menu action by tag.
    void performMenuAction(int tag);

    /// The start mode chosen by the last start-up sequence.
    StartMode startMode() const { return startMode_; }

    /// Called once the main window exists (tests and developer tools hook in here).
    std::function<void(gtk::WindowController&)> onMainWindowCreated;

  private:
    StartMode startHttpServer(const StartupSettings& settings);
    void installTerminationSignalHandler();
    void handleTerminationSignal();

    std::unique_ptr<gtk::MainMenu> menu_;
    StartMode startMode_ = StartMode::NoServer;
    bool terminating_ = false;
};

}  // namespace oriole
