#include "bridge/BridgeMembers.h"

#include "bridge/BridgeProbe.h"
#include "bridge/Path.h"
#include "bridge/window/Window.h"

#include <glib.h>

namespace oriole::bridge {

void registerAllMembers() {
    Path::registerMember();
    Window::registerMember();
    if (const char* flag = g_getenv("ORIOLE_TEST_CONTROL"); flag && *flag && g_strcmp0(flag, "0"))
        BridgeProbe::registerMember();
}

}  // namespace oriole::bridge
