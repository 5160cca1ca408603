/*
 * Checks a bundle identifier against host-name rules in one pass over its characters, and builds
 * the app-scheme origin and start URL from the accepted host.
 */
#include "core/config/AppScheme.h"

#include "core/runtime/GlibPtr.h"

#include <glib.h>

namespace oriole {
namespace {

constexpr std::size_t kMaxHostLength = 253;
constexpr std::size_t kMaxLabelLength = 63;

bool isHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::optional<std::string> refused(std::string* why, const std::string& reason) {
    if (why) *why = reason;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> appSchemeHost(std::string_view bundleId, std::string* why) {
    std::string host(bundleId);
    // Lower-casing comes before the checks, so upper-case letters pass. g_ascii_tolower leaves
    // other bytes unchanged, and they then fail isHostCharacter.
    for (char& c : host) c = g_ascii_tolower(c);
    if (host.empty()) return refused(why, "the bundle has no identifier");
    if (host.size() > kMaxHostLength)
        return refused(why, "the identifier is longer than 253 characters");
    std::size_t label = 0;
    // i runs one past the end so the last label is checked too; "a..b" and a trailing "." both
    // stop on an empty part.
    for (std::size_t i = 0; i <= host.size(); ++i) {
        if (i == host.size() || host[i] == '.') {
            if (label == 0) return refused(why, "the identifier has an empty part");
            if (label > kMaxLabelLength)
                return refused(why, "a part of the identifier is longer than 63 characters");
            label = 0;
        } else if (!isHostCharacter(host[i])) {
            return refused(why,
                           "the identifier holds a character other than letters, digits, "
                           "\"-\", \"_\" and \".\"");
        } else {
            ++label;
        }
    }
    return host;
}

std::string appSchemeOrigin(const std::string& host) {
    return std::string(kAppScheme) + "://" + host;
}

std::optional<std::string> appSchemeStartURL(const std::string& host,
                                             const std::optional<std::string>& startPage) {
    const std::string base = appSchemeOrigin(host) + "/";
    GCharPtr resolved(g_uri_resolve_relative(base.c_str(), startPage.value_or("index.html").c_str(),
                                             G_URI_FLAGS_ENCODED, nullptr));
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

}  // namespace oriole
