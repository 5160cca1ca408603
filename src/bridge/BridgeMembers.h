// The bridge root's members: the one list of them, in creation order, with the class that
// makes each.
#pragma once

namespace oriole::bridge {

/// Installs every member field of the root; call once before the first page loads.
void registerAllMembers();

}  // namespace oriole::bridge
