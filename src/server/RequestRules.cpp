#include "server/RequestRules.h"

#include "core/runtime/GlibPtr.h"

#include <gio/gio.h>
#include <glib.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace oriole::server {
namespace {

std::optional<std::string> realPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return std::nullopt;
    return std::string(resolved);
}

bool isInside(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            (root == "/" || path[root.size()] == '/'));
}

bool isRegularFile(const std::string& path) {
    return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR);
}

}  // namespace

std::optional<std::string> canonicalRoot(const std::string& root) {
    auto real = realPath(root);
    if (!real || !g_file_test(real->c_str(), G_FILE_TEST_IS_DIR)) return std::nullopt;
    return real;
}

std::optional<std::string> fileForRequestPath(const std::string& root, std::string_view rawPath) {
    if (rawPath.empty() || rawPath.front() != '/') return std::nullopt;
    std::string path = root;
    std::size_t start = 1;
    while (start <= rawPath.size()) {
        const std::size_t end = std::min(rawPath.find('/', start), rawPath.size());
        const std::string segment(rawPath.substr(start, end - start));
        start = end + 1;
        if (segment.empty()) continue;
        // NULL for "%00" and for an encoded "/": neither may name a file.
        GCharPtr decoded(g_uri_unescape_string(segment.c_str(), "/"));
        if (!decoded) return std::nullopt;
        const std::string name = decoded.get();
        if (name == "." || name == ".." || name.find('\\') != std::string::npos)
            return std::nullopt;
        path += "/" + name;
    }
    auto real = realPath(path);
    if (!real || !isInside(*real, root)) return std::nullopt;
    if (g_file_test(real->c_str(), G_FILE_TEST_IS_DIR)) {
        for (const char* index : {"/index.html", "/index.htm"}) {
            auto file = realPath(*real + index);
            if (file && isInside(*file, root) && isRegularFile(*file))
                return *real == root ? root + index : *real + index;
        }
        return std::nullopt;
    }
    if (!isRegularFile(*real)) return std::nullopt;
    return real;
}

bool isLoopbackHost(std::string_view host, std::uint16_t port) {
    const std::string suffix = ":" + std::to_string(port);
    for (const char* name : {"localhost", "127.0.0.1", "[::1]"})
        if (host == std::string(name) + suffix) return true;
    return false;
}

namespace {

bool sameText(std::string_view a, std::string_view b) {
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    return difference == 0;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

bool carriesAccessCookie(std::string_view header, std::string_view name, std::string_view value) {
    if (name.empty() || value.empty()) return false;
    bool found = false;
    while (!header.empty()) {
        const std::size_t end = std::min(header.find(';'), header.size());
        const std::string_view pair = trimmed(header.substr(0, end));
        header.remove_prefix(std::min(end + 1, header.size()));
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos || trimmed(pair.substr(0, equals)) != name) continue;
        found = sameText(trimmed(pair.substr(equals + 1)), value) || found;
    }
    return found;
}

std::size_t rangeCount(std::string_view header) {
    std::size_t count = 1;
    for (char c : header)
        if (c == ',') ++count;
    return count;
}

std::map<std::string, std::string> startPageReplacements() {
    GDateTimePtr now(g_date_time_new_now_utc());
    return {
        {"COMPUTER_NAME", g_get_host_name()},
        {"TIME", takeString(g_date_time_format(now.get(), "%Y-%m-%d %H:%M:%S +0000"))},
        {"STORY",
         "<br/><br/>I'll tell you a story     <br/>About Jack a Nory;        <br/>And now my "
         "story's begun; <br/>I'll tell you another     <br/>Of Jack and his brother,  <br/>And "
         "now my story is done. <br/>"},
        {"ALPHABET", "A"},
        {"QUACK", "  QUACK  "},
    };
}

std::string replaceTokens(const std::string& text, const std::map<std::string, std::string>& values,
                          const std::string& separator) {
    std::string out;
    std::size_t at = 0;
    while (true) {
        const std::size_t open = text.find(separator, at);
        if (open == std::string::npos) break;
        const std::size_t close = text.find(separator, open + separator.size());
        if (close == std::string::npos) break;
        const std::string key =
            text.substr(open + separator.size(), close - open - separator.size());
        const auto value = values.find(key);
        if (value == values.end()) {
            // Not a token: keep the first separator and look again from the second.
            out.append(text, at, close - at);
            at = close;
            continue;
        }
        out.append(text, at, open - at);
        out += value->second;
        at = close + separator.size();
    }
    out.append(text, at, std::string::npos);
    return out;
}

std::string mimeTypeFor(const std::string& path) {
    // The types pages depend on (module scripts need an exact script type) are fixed here;
    // the rest comes from the shared MIME database.
    static const std::map<std::string, std::string> kWebTypes = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"wasm", "application/wasm"},
        {"txt", "text/plain; charset=utf-8"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"map", "application/json"},
    };
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string extension = path.substr(dot + 1);
        for (char& c : extension) c = static_cast<char>(g_ascii_tolower(c));
        if (auto known = kWebTypes.find(extension); known != kWebTypes.end()) return known->second;
    }
    GCharPtr guessed(g_content_type_guess(path.c_str(), nullptr, 0, nullptr));
    GCharPtr mime(guessed ? g_content_type_get_mime_type(guessed.get()) : nullptr);
    return mime ? mime.get() : "application/octet-stream";
}

}  // namespace oriole::server
