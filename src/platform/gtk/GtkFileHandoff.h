// File hand-offs on GIO and GDK: the file manager's D-Bus interface, default applications and
// the root window.
#pragma once

#include "platform/FileHandoff.h"

namespace oriole::gtk {

class GtkFileHandoff final : public platform::FileHandoff {
  public:
    /// Asks org.freedesktop.FileManager1.ShowItems on the session bus; when the call fails,
    /// opens each distinct parent folder with its default application.
    void revealItems(const std::vector<std::string>& paths) override;
    void openWithDefaultApplication(const std::string& path) override;
    /// The root window's area of the primary monitor (X11; other backends give none).
    std::optional<std::string> capturePrimaryDisplay(std::string& error) override;
};

}  // namespace oriole::gtk
