// The name an application owns on the session bus, made from its bundle identifier.
#pragma once

#include <string>
#include <string_view>

namespace oriole {

/// The prefix of every application id made from an identifier that cannot be one as it is.
inline constexpr std::string_view kEscapedApplicationIdPrefix = "org.oriole.App.id_";

/// The GApplication id (and so the well-known name on the session bus, and the desktop entry's
/// id) of the bundle identifier `bundleId`; one instance runs per id, so every identifier gets
/// its own:
/// - an identifier that is a valid application id and bus name (ASCII letters, digits, "_"
///   and "-" in two or more "."-separated elements, none starting with a digit, at most 255
///   characters) and does not begin with "org.oriole.App.id_" is its own id;
/// - any other is "org.oriole.App.id_" followed by its bytes with ASCII letters and digits
///   kept and every other byte written "_" and two upper-case hex digits ("my app" ->
///   "org.oriole.App.id_my_20app");
/// - when that is longer than 255 characters, the escaped part is cut (at a whole byte's
///   escape) so that "_H" and the first 32 hex digits of the SHA-256 of the identifier end
///   the id at 255 characters or fewer.
/// So two different identifiers never share an id (up to the hash, for escaped ids over 255
/// characters): an escaped id never looks like a cut one ("_H" is no escape), and no
/// identifier keeps an id of the escaped range as its own.
std::string busApplicationId(std::string_view bundleId);

/// The window class of the application's windows (both parts of X11's WM_CLASS) and so its
/// desktop entry's StartupWMClass: its application id, so that launchers group each
/// application's windows apart, never all under the shell.
inline std::string applicationWindowClass(std::string_view bundleId) {
    return busApplicationId(bundleId);
}

}  // namespace oriole
