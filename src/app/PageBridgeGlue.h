// The glue between the page bridge and GTK: the web engine learns where the web-process
// extension is, which socket it connects to and which documents are the application's own;
// every web view then gets its bridge root, reachable from its page by the page id.
#pragma once

#include "core/config/AppOrigins.h"

#include <memory>
#include <optional>
#include <string>

namespace oriole {

struct AppContext;
namespace bridge {
class BridgeServer;
}

/// The web-process extension's folder: ORIOLE_WEBEXT_DIR when set; else the first of beside
/// the executable, the installed layout's lib/oriole/webext, and the build tree this shell was
/// built in (so a bundle's own copy of the shell, Contents/bin/oriole, finds it too). None
/// when the named folder, or every candidate, lacks the library.
std::optional<std::string> webExtensionDirectory();

/// Starts `server` and gives every web view made from then on a bridge root over the
/// services of `context`, answered through `server`; only documents `origins` allows get
/// answers. Without a server, web views get no bridge. `context` and `server` outlive the
/// web views.
void installPageBridge(const AppContext& context, bridge::BridgeServer& server,
                       const std::string& extensionDirectory,
                       const std::shared_ptr<const AppOrigins>& origins);

}  // namespace oriole
