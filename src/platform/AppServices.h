// What the application object asks of the desktop: control of the application as a whole,
// hand-offs to other programs, the user's idle time, and the desktop's own happenings (sleep,
// wake, another application becoming active), which arrive as notifications on the desktop's
// notification centre.
#pragma once

#include "core/runtime/NotificationCenter.h"

#include <string>

namespace oriole::platform {

/// Posted before the machine sleeps; no object.
inline constexpr const char* kWorkspaceWillSleepNotification = "WorkspaceWillSleepNotification";
/// Posted after the machine woke; no object.
inline constexpr const char* kWorkspaceDidWakeNotification = "WorkspaceDidWakeNotification";
/// Posted when an application (this one included) became the active one. The object holds
/// the application under kWorkspaceApplicationKey as {"localizedName", "bundleURL"}; the key
/// is absent when the active window belongs to no application the desktop can name.
inline constexpr const char* kWorkspaceDidActivateApplicationNotification =
    "WorkspaceDidActivateApplicationNotification";
inline constexpr const char* kWorkspaceApplicationKey = "WorkspaceApplicationKey";

class AppServices {
  public:
    virtual ~AppServices() = default;

    /// Quits through the application's normal termination path.
    virtual void terminate() = 0;
    /// Brings the application's windows to the front and gives them the focus.
    virtual void activate() = 0;
    /// Hides every window of the application; unhide() shows the same windows again.
    virtual void hide() = 0;
    virtual void unhide() = 0;
    /// Plays the desktop's alert sound.
    virtual void beep() = 0;
    /// Asks for the user's attention once, as information rather than an emergency.
    virtual void requestUserAttention() = 0;

    // Hand-offs: each answers whether it was handed to the desktop (nothing reports later
    // failures of the program that handles it).
    /// Opens a URL with the desktop's default handler for its scheme.
    virtual bool openURL(const std::string& url) = 0;
    /// Opens a file with the desktop's default application for its type.
    virtual bool openFile(const std::string& path) = 0;
    /// Starts the application of the desktop entry named `name` (its id, with or without
    /// ".desktop", or its display name).
    virtual bool launchApplication(const std::string& name) = 0;

    /// Seconds since the last input event of any device of the user; 0 when unknown.
    virtual double systemIdleTime() = 0;

    /// The desktop's notification centre. The first call starts watching sleep, wake and
    /// application activation.
    virtual NotificationCenter& workspaceNotificationCenter() = 0;
};

}  // namespace oriole::platform
