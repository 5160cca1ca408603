// A desktop entry that lets the desktop start the shell for a bundle and hand it files.
#pragma once

#include <string>

namespace oriole {

class Bundle;
class Utils;

/// The text of the desktop entry of `bundle` (`utils` gives its name), run by `executable`.
std::string desktopEntryText(const Bundle& bundle, Utils& utils, const std::string& executable);

/// Writes the desktop entry of `bundle` to `$XDG_DATA_HOME/applications/<id>.desktop`, where
/// id is the application's id on the session bus (`busApplicationId`), and answers its path,
/// or "" with `error` set.
std::string installDesktopEntry(const Bundle& bundle, Utils& utils, const std::string& executable,
                                std::string& error);

}  // namespace oriole
