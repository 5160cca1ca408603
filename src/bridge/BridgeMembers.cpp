#include "bridge/BridgeMembers.h"

#include "bridge/Path.h"

namespace oriole::bridge {

void registerAllMembers() {
    Path::registerMember();
}

}  // namespace oriole::bridge
