// Digests of bytes as lower-case hex text.
#pragma once

#include <glib.h>

#include <string>
#include <string_view>

namespace oriole {

/// The `type` digest of `bytes`, as lower-case hex digits.
std::string hexDigest(GChecksumType type, std::string_view bytes);

/// The MD5 digest of a text: its bytes up to the first NUL, as 32 lower-case hex digits.
std::string md5OfText(const std::string& text);

}  // namespace oriole
