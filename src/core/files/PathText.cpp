/*
 * Splits paths into file name, extension and parent by text alone, and strips web and file URL
 * prefixes. Trailing separators are trimmed first, so "/a/b/" and "/a/b" give the same pieces.
 * Valid UTF-8 goes through GLib's Unicode functions; other bytes are either lower-cased byte by
 * byte or repaired.
 */
#include "core/files/PathText.h"

#include "core/runtime/GlibPtr.h"

#include <glib.h>

#include <cstring>
#include <string_view>

namespace oriole::files {
namespace {

// The path without trailing separators; the root stays "/".
std::string withoutTrailingSeparators(const std::string& path) {
    // Example: "/a//" ends at 2 and gives "/a"; "///" stops at 1 and gives "/".
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    return path.substr(0, end);
}

// Where the extension of a file name starts: its last dot, unless that dot begins the name
// (".profile" has no extension) or the name is the root.
std::size_t extensionDot(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "/") return std::string::npos;
    return dot;
}

std::string lowercase(const std::string& text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return takeString(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())));
    std::string lowered = text;
    // The text is not UTF-8, so only ASCII letters change and every other byte passes through
    // untouched.
    for (char& c : lowered) c = g_ascii_tolower(c);
    return lowered;
}

}  // namespace

std::string pageText(const std::string& text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    return takeString(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
}

std::string fileName(const std::string& path) {
    const std::string trimmed = withoutTrailingSeparators(path);
    if (trimmed == "/") return trimmed;
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string fileExtension(const std::string& path) {
    const std::string name = fileName(path);
    const std::size_t dot = extensionDot(name);
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string fileNameWithoutExtension(const std::string& path) {
    const std::string name = fileName(path);
    // substr with npos keeps the whole name: ".profile" stays ".profile", while "a.tar.gz" gives
    // "a.tar".
    return name.substr(0, extensionDot(name));
}

std::string parentPath(const std::string& path) {
    const std::string trimmed = withoutTrailingSeparators(path);
    if (trimmed == "/") return trimmed;
    const std::size_t slash = trimmed.rfind('/');
    // Example: "/a//b" has its last slash at 3, and "/a/" is trimmed to "/a". "/b" gives "/" on
    // the next line, and "b" gives "" here.
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return withoutTrailingSeparators(trimmed.substr(0, slash));
}

std::string lowercaseWithoutWebScheme(const std::string& url) {
    std::string lowered = lowercase(url);
    for (const char* scheme : {"http://", "https://"}) {
        if (lowered.starts_with(scheme)) return lowered.substr(std::strlen(scheme));
    }
    return lowered;
}

std::string withoutUrlPrefix(const std::string& text) {
    static const char* const kPrefixes[] = {
        "http://localhost", "http://", "https://localhost", "https://",
        "file://localhost", "file://", "documents://",      "localhost",
    };
    for (const char* prefix : kPrefixes) {
        const std::string_view p(prefix);
        if (text.starts_with(p)) return text.substr(p.size());
    }
    return text;
}

}  // namespace oriole::files
