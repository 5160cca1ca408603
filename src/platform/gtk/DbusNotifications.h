// Desktop notifications through the session bus's notification service
// (org.freedesktop.Notifications), and the Growl framework, which this desktop does not have.
#pragma once

#include "platform/DesktopServices.h"

#include <cstddef>
#include <string>

namespace oriole::gtk {

class DbusNotifications final : public platform::UserNotifications {
  public:
    /// Notifications of the application named `applicationName`, whose desktop entry has the
    /// id `desktopId`.
    DbusNotifications(std::string applicationName, std::string desktopId)
        : applicationName_(std::move(applicationName)), desktopId_(std::move(desktopId)) {}

    bool available() override;
    /// Sends the notification without waiting for the service's answer: the service is
    /// another process, and what it answers later is only logged.
    std::string deliver(const std::string& title, const std::string& body) override;

    /// The most bytes of a title or body sent: the bus limits a message's size and drops a
    /// client that sends a larger one.
    static constexpr std::size_t kMaxTextBytes = 64 * 1024;

  private:
    std::string applicationName_;
    std::string desktopId_;
};

/// No Growl framework exists for this desktop: nothing loads.
class AbsentGrowlFramework final : public platform::GrowlFramework {
  public:
    bool load(const std::string&) override { return false; }
    void registerApplication(const std::string&, const std::string&) override {}
    void notify(const std::string&, const std::string&, const std::string&, int, bool,
                const std::string&) override {}
};

}  // namespace oriole::gtk
