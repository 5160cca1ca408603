// Serves a document root to the shell's web views through the app scheme (app://<host>/):
// the embedded server's path rules (no traversal, no links out of the root), its MIME types
// and byte ranges, without a port that other programs could reach.
#pragma once

#include <string>

namespace oriole::gtk {

/// Registers the app scheme on the shared web context, answering for `host` from the folder
/// `root`, and marks it secure (a secure context for the page) and CORS-enabled (fetch and
/// workers may load it). Call once, before the first web view loads. False, with the reason in
/// `error`, when `root` is no folder.
bool serveAppScheme(const std::string& host, const std::string& root, std::string& error);

}  // namespace oriole::gtk
