// The application's desktop services on GTK, GIO and X11: windows of the application for
// activate, hide and attention; GIO's default handlers and desktop entries for hand-offs; the
// X11 screen-saver extension for idle time; logind's PrepareForSleep on the system bus for
// sleep and wake; the root window's _NET_ACTIVE_WINDOW for application activation.
#pragma once

#include "core/runtime/NotificationCenter.h"
#include "platform/AppServices.h"

#include <memory>
#include <string>

namespace oriole {
class Bundle;
class Utils;
}  // namespace oriole

namespace oriole::gtk {

class GtkAppServices final : public platform::AppServices {
  public:
    /// The services of the application `bundle` names (`utils` gives its name): `notifications`
    /// hears that it hid and showed again. Use them after GTK is initialised.
    GtkAppServices(const Bundle& bundle, Utils& utils, NotificationCenter& notifications);
    ~GtkAppServices();
    GtkAppServices(const GtkAppServices&) = delete;
    GtkAppServices& operator=(const GtkAppServices&) = delete;

    void terminate() override;
    void activate() override;
    void hide() override;
    void unhide() override;
    void beep() override;
    void requestUserAttention() override;
    bool openURL(const std::string& url) override;
    bool openFile(const std::string& path) override;
    bool launchApplication(const std::string& name) override;
    double systemIdleTime() override;
    NotificationCenter& workspaceNotificationCenter() override;

    /// The application an X11 window belongs to, as the activation notification carries it:
    /// {"localizedName", "bundleURL"}, or null when nothing names it. Public for the tests.
    nlohmann::json applicationOfWindow(unsigned long xid) const;

  private:
    const Bundle& bundle_;
    Utils& utils_;
    NotificationCenter& notifications_;
    struct State;
    std::unique_ptr<State> state_;
    NotificationCenter center_;
};

}  // namespace oriole::gtk
