// The application delegate: start-up sequence, window set-up from the main configuration,
// menu lookup by tag, and termination.
#pragma once

#include "core/config/StartupSettings.h"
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

namespace oriole {

class AppDelegate {
  public:
    AppDelegate();
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Fields.
    std::unique_ptr<gtk::WindowController> windowController;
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

    std::optional<std::string> update_env_string(const std::optional<std::string>& text);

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
    void installTerminationSignalHandler();
    void relaunchApplication();
    void handleTerminationSignal();

    std::unique_ptr<gtk::MainMenu> menu_;
    StartMode startMode_ = StartMode::NoServer;
    bool terminating_ = false;
};

}  // namespace oriole
