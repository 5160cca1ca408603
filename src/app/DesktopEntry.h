// A desktop entry that lets the desktop start the shell for a bundle and hand it files.
#pragma once

#include <string>

namespace oriole {

/// The text of the main bundle's desktop entry, run by `executable`.
std::string desktopEntryText(const std::string& executable);

/// Writes the main bundle's desktop entry to `$XDG_DATA_HOME/applications/<id>.desktop`, where
/// id is the application's id on the session bus (`busApplicationId`), and answers its path,
/// or "" with `error` set.
std::string installDesktopEntry(const std::string& executable, std::string& error);

}  // namespace oriole
