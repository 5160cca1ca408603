/*
 * Implements the server's request checks and start-page text substitution: matching a loopback
 * Host header, finding the access cookie in a Cookie header, counting Host lines in a raw request
 * head, and replacing separator-delimited tokens. The functions keep no state between calls.
 */
#include "server/RequestRules.h"

#include "core/runtime/GlibPtr.h"

#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <cstdint>

namespace oriole::server {

// The match is exact and case-sensitive. For port 8080, "localhost:8080" passes, but a bare
// "localhost" passes only when port is 80.
bool isLoopbackHost(std::string_view host, std::uint16_t port) {
    const std::string suffix = ":" + std::to_string(port);
    for (const char* name : {"localhost", "127.0.0.1", "[::1]"})
        if (host == std::string(name) + suffix || (port == 80 && host == name)) return true;
    return false;
}

namespace {

// Every byte is ORed into the flag without stopping early, so the running time depends only on a's
// length, not on where the texts differ. A length mismatch sets the flag before the loop, and
// bytes past b's end compare against 0.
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
        // With no ';' left, find gives npos, which is clamped so the last pair is the rest of the
        // header.
        const std::size_t end = std::min(header.find(';'), header.size());
        const std::string_view pair = trimmed(header.substr(0, end));
        // Clamped because removing more than the view holds is undefined.
        header.remove_prefix(std::min(end + 1, header.size()));
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos || trimmed(pair.substr(0, equals)) != name) continue;
        // sameText runs before `|| found`, so every pair with the right name is compared. "a=x;
        // a=secret" still matches "secret".
        found = sameText(trimmed(pair.substr(equals + 1)), value) || found;
    }
    return found;
}

// Only lines that follow a '\n' are checked, so the request line is never counted. Text after the
// first blank line is ignored.
std::size_t hostHeaderCount(std::string_view head) {
    head = head.substr(0, head.find("\r\n\r\n"));
    std::size_t count = 0;
    for (std::size_t at = head.find('\n'); at != std::string_view::npos;
         at = head.find('\n', at + 1)) {
        const std::string_view line = head.substr(at + 1, 5);
        if (line.size() == 5 && g_ascii_strncasecmp(line.data(), "host:", 5) == 0) ++count;
    }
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

// "a%%X%%b" with X=1 gives "a1b". Unknown keys and an unclosed separator are left as written.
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

}  // namespace oriole::server
