#include "bridge/BridgeMembers.h"

#include "bridge/App.h"
#include "bridge/BinaryFileWriter.h"
#include "bridge/BridgeProbe.h"
#include "bridge/MenuProxy.h"
#include "bridge/Path.h"
#include "bridge/WebMenuItemSettings.h"
#include "bridge/WebViewDelegate.h"
#include "bridge/window/Window.h"

#include <glib.h>

namespace oriole::bridge {

void registerAllMembers() {
    // A member whose class is not built yet is a field that stays empty (null in the page).
    const std::pair<const char*, WebViewDelegate::MemberFactory> members[] = {
        {"sound", {}},
        {"dock", {}},
        {"growl", {}},
        {"notice", {}},
        {"path", Path::create},
        {"clipboard", {}},
        {"app", App::create},
        {"window", Window::create},
        {"fonts", {}},
        {"menu", MenuProxy::create},
        {"menuitems_settings", WebMenuItemSettings::create},
        {"binaryFileWriter", BinaryFileWriter::create},
        {"iap", {}},
    };
    for (const auto& [field, factory] : members) WebViewDelegate::setMemberFactory(field, factory);
    if (const char* flag = g_getenv("ORIOLE_TEST_CONTROL"); flag && *flag && g_strcmp0(flag, "0"))
        WebViewDelegate::setMemberFactory("probe", BridgeProbe::create);
}

}  // namespace oriole::bridge
