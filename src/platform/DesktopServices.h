// The small desktop services of the bridge's notice members: the application's badge,
// desktop notifications, the optional Growl framework, sounds and the clipboard. Implemented
// for GTK in src/platform/gtk/ (D-Bus, libcanberra, GtkClipboard) and once as a fake for the
// tests; bridge objects reach them through platform::Desktop.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace oriole::platform {

/// The badge on the application's launcher icon. The label is kept by the shell, one for the
/// whole application, and published to the desktop's launcher.
class DockTile {
  public:
    virtual ~DockTile() = default;
    /// The badge text; none when there is no badge.
    virtual std::optional<std::string> badgeLabel() = 0;
    /// Sets the badge text; none removes the badge.
    virtual void setBadgeLabel(const std::optional<std::string>& label) = 0;
};

/// Desktop notifications (the session bus's notification service).
class UserNotifications {
  public:
    virtual ~UserNotifications() = default;
    /// Whether a notification service is on the session bus (running or startable).
    virtual bool available() = 0;
    /// Hands a notification with `title` and `body` to the service, shown at once with the
    /// desktop's notification sound; answers "" when it was handed over, else why not.
    virtual std::string deliver(const std::string& title, const std::string& body) = 0;
};

/// The optional Growl notification framework, looked up at run time.
class GrowlFramework {
  public:
    virtual ~GrowlFramework() = default;
    /// Loads the framework at `path`; answers whether it is there and loaded.
    virtual bool load(const std::string& path) = 0;
    /// Registers the application with the loaded framework: its name and its notifications.
    virtual void registerApplication(const std::string& applicationName,
                                     const std::string& notificationName) = 0;
    /// Posts one notification through the loaded framework.
    virtual void notify(const std::string& title, const std::string& description,
                        const std::string& notificationName, int priority, bool sticky,
                        const std::string& clickContext) = 0;
};

/// Sounds: files and the desktop's named event sounds (its sound theme).
class Sounds {
  public:
    /// Called once on the main thread when a sound that started has finished, normally or cut
    /// short.
    using Finished = std::function<void()>;
    virtual ~Sounds() = default;
    /// Starts playing the sound file at `path`; answers whether it started. `finished` (may be
    /// empty) is called only for a sound that started.
    virtual bool playFile(const std::string& path, Finished finished) = 0;
    /// Starts playing the named sound of the desktop's sound theme; false for an unknown name.
    virtual bool playNamed(const std::string& name, Finished finished) = 0;
};

/// Plain text on the desktop's clipboard (the CLIPBOARD selection).
class Clipboard {
  public:
    virtual ~Clipboard() = default;
    /// Replaces whatever the clipboard holds by `text` as plain text; none leaves it empty.
    virtual void setText(const std::optional<std::string>& text) = 0;
    /// The clipboard's text; none when it holds no text.
    virtual std::optional<std::string> text() = 0;
};

}  // namespace oriole::platform
