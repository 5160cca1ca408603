// How the embedded server maps a request to a file, which requests it refuses, and the
// replacements of its dynamic start page. Pure functions, so the rules are tested directly.
#pragma once

#include "core/files/DocumentRoot.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oriole::server {

using files::ByteRange;
using files::byteRanges;
using files::canonicalRoot;
using files::fileForRequestPath;
using files::kMaxRanges;
using files::mimeTypeFor;
using files::OpenedFile;
using files::openRequestedFile;
using files::RequestedFile;

/// Whether a Host header names this server on loopback: "localhost", "127.0.0.1" or "[::1]"
/// with `port`, or without it when `port` is 80 (a page served to another name could be a
/// DNS-rebinding attack).
bool isLoopbackHost(std::string_view host, std::uint16_t port);

/// Whether a Cookie header carries the cookie `name` with exactly `value` (compared in constant
/// time). The shell's own web views hold that cookie; nobody else knows it.
bool carriesAccessCookie(std::string_view cookieHeader, std::string_view name,
                         std::string_view value);

/// How many Host header lines a raw HTTP/1 request head holds (up to its blank line).
std::size_t hostHeaderCount(std::string_view rawHead);

/// The start page's replacements: COMPUTER_NAME, TIME, STORY, ALPHABET, QUACK, computed now.
std::map<std::string, std::string> startPageReplacements();

/// `text` with every "<separator>KEY<separator>" whose KEY has a value replaced by it.
std::string replaceTokens(const std::string& text, const std::map<std::string, std::string>& values,
                          const std::string& separator = "%%");

}  // namespace oriole::server
