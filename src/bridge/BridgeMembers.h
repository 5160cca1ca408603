// The bridge root's members: the one list of them, in creation order, with the class that
// makes each.
#pragma once

#include <nlohmann/json.hpp>

namespace oriole::bridge {

/// Installs every member field of the root; call once before the first page loads.
void registerAllMembers();

/// The whole script API as the class tables declare it, for the developer's reference and
/// typings: {"roots": [...], "members": [{"name", "class"}], "classes": [{...}, ...]}, each
/// class as BridgeClass::describeApi gives it, those reached through results included.
nlohmann::json describeBridgeApi();

}  // namespace oriole::bridge
