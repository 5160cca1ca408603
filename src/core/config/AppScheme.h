// The app scheme: the bundle's public folder served to the shell's own web views at
// app://<bundle id>/, an origin that is the same at every start and carries no port.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace oriole {

inline constexpr char kAppScheme[] = "app";

/// The host the app scheme uses for the bundle identifier `bundleId`: the identifier with
/// ASCII letters lower-cased, when it is a host name (letters, digits, "-" and "_" in
/// "."-separated labels of 1 to 63 characters, 253 characters at most); none otherwise, with
/// the reason in `why`.
std::optional<std::string> appSchemeHost(std::string_view bundleId, std::string* why = nullptr);

/// "app://<host>".
std::string appSchemeOrigin(const std::string& host);

/// The start URL: `startPage` (a URL reference, "index.html" when absent) resolved against
/// "app://<host>/"; none when it cannot be resolved.
std::optional<std::string> appSchemeStartURL(const std::string& host,
                                             const std::optional<std::string>& startPage);

}  // namespace oriole
