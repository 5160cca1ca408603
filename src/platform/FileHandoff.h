// What the file operations hand to the desktop: showing items in the file manager, opening a
// file with its default application, and a picture of the screen.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace oriole::platform {

class FileHandoff {
  public:
    virtual ~FileHandoff() = default;
    /// Shows the items (absolute paths) selected in the file manager, all in one request; where
    /// no file manager answers, opens the folders that hold them. Returns at once.
    virtual void revealItems(const std::vector<std::string>& paths) = 0;
    /// Opens the item (an absolute path) with its default application. Returns at once.
    virtual void openWithDefaultApplication(const std::string& path) = 0;
    /// A PNG of the whole primary display, or none (`error` then says why).
    virtual std::optional<std::string> capturePrimaryDisplay(std::string& error) = 0;
};

}  // namespace oriole::platform
