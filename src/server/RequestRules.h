// How the embedded server maps a request to a file, which requests it refuses, and the
// replacements of its dynamic start page. Pure functions, so the rules are tested directly.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace oriole::server {

/// The file a request path names under `root` (a canonical directory): the path's segments
/// percent-decoded one by one, so an encoded "/" never separates segments; "." and ".."
/// segments, NUL, and any path whose real location (links resolved) leaves the root name
/// nothing. A directory names its "index.html", else its "index.htm", else nothing.
std::optional<std::string> fileForRequestPath(const std::string& root, std::string_view rawPath);

/// The root as the server compares paths with it: its real path, without a trailing "/".
std::optional<std::string> canonicalRoot(const std::string& root);

/// Whether a Host header names this server on loopback: "localhost", "127.0.0.1" or "[::1]"
/// with `port` (a page served to another name could be a DNS-rebinding attack).
bool isLoopbackHost(std::string_view host, std::uint16_t port);

/// Whether a Cookie header carries the cookie `name` with exactly `value` (compared in constant
/// time). The shell's own web views hold that cookie; nobody else knows it.
bool carriesAccessCookie(std::string_view cookieHeader, std::string_view name,
                         std::string_view value);

/// The number of ranges a Range header asks for ("bytes=0-1,5-9" asks for 2).
std::size_t rangeCount(std::string_view rangeHeader);

/// The start page's replacements: COMPUTER_NAME, TIME, STORY, ALPHABET, QUACK, computed now.
std::map<std::string, std::string> startPageReplacements();

/// `text` with every "<separator>KEY<separator>" whose KEY has a value replaced by it.
std::string replaceTokens(const std::string& text, const std::map<std::string, std::string>& values,
                          const std::string& separator = "%%");

/// The MIME type a file is served with, from its name.
std::string mimeTypeFor(const std::string& path);

}  // namespace oriole::server
