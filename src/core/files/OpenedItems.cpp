/*
 * Checks the raw text first. An absolute path then passes as it is; anything else must parse
 * through GLib as a file: URI, and the decoded path is checked again.
 */
#include "core/files/OpenedItems.h"

#include "core/runtime/GlibPtr.h"

#include <glib.h>

namespace oriole {
namespace {

std::optional<std::string> refuse(std::string* why, const char* reason) {
    if (why) *why = reason;
    return std::nullopt;
}

bool breaksLines(std::string_view text) {
    // The explicit length of three puts NUL into the set; a view built from the literal alone
    // would end at that NUL.
    return text.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> localPathOfOpenedItem(std::string_view item, std::string* why) {
    if (item.empty()) return refuse(why, "the name is empty");
    if (breaksLines(item)) return refuse(why, "the name holds a NUL or a line break");
    const std::string text(item);
    // A plain absolute path is returned undecoded, so "%41" in it stays literal.
    if (text.front() == '/') return text;

    GCharPtr scheme(g_uri_parse_scheme(text.c_str()));
    if (!scheme || g_ascii_strcasecmp(scheme.get(), "file") != 0)
        return refuse(why, "it is not a file: URI or an absolute path");
    gchar* host = nullptr;
    GCharPtr path(g_filename_from_uri(text.c_str(), &host, nullptr));
    GCharPtr hostName(host);
    if (!path) return refuse(why, "it is not a file: URI of an absolute path");
    if (hostName && *hostName.get() && g_ascii_strcasecmp(hostName.get(), "localhost") != 0)
        return refuse(why, "it names a file on another host");
    const std::string local = path.get();
    if (local.empty() || local.front() != '/') return refuse(why, "it is not an absolute path");
    if (breaksLines(local)) return refuse(why, "the name holds a NUL or a line break");
    return local;
}

}  // namespace oriole
