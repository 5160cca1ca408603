// A desktop entry that lets the desktop start the shell for a bundle and hand it files.
#pragma once

#include <string>

namespace oriole {

/// The text of `<bundle id>.desktop` for the main bundle, run by `executable`.
std::string desktopEntryText(const std::string& executable);

/// Writes the main bundle's desktop entry to $XDG_DATA_HOME/applications and answers its path,
/// or "" with `error` set.
std::string installDesktopEntry(const std::string& executable, std::string& error);

}  // namespace oriole
