// Which items handed to the application to open (on its command line, by a later launch, or by
// any process on the session bus) reach the page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace oriole {

/// The local path of an item handed over to be opened, or nullopt (with the reason in `why`)
/// when it is not a local file: only an absolute path or a `file:` URI naming an absolute path
/// on this machine (no host, or "localhost"; percent escapes decoded) is one. Other URIs
/// (`http:`, `javascript:`, `data:`, ...), relative names, and names that are empty or hold a
/// NUL, a line feed or a carriage return (before or after decoding) are not.
std::optional<std::string> localPathOfOpenedItem(std::string_view item, std::string* why = nullptr);

}  // namespace oriole
