#include "bridge/BridgeMembers.h"

#include "bridge/App.h"
#include "bridge/BinaryFileWriter.h"
#include "bridge/BridgeProbe.h"
#include "bridge/Clipboard.h"
#include "bridge/Dock.h"
#include "bridge/Fonts.h"
#include "bridge/Growl.h"
#include "bridge/IAP.h"
#include "bridge/MenuProxy.h"
#include "bridge/Notice.h"
#include "bridge/Path.h"
#include "bridge/Sound.h"
#include "bridge/WebMenuItemSettings.h"
#include "bridge/WebViewDelegate.h"
#include "bridge/window/Window.h"

#include <glib.h>

namespace oriole::bridge {

void registerAllMembers() {
    // A member whose class is not built yet is a field that stays empty (null in the page).
    const std::pair<const char*, WebViewDelegate::MemberFactory> members[] = {
        {"sound", Sound::create},
        {"dock", Dock::create},
        {"growl", Growl::create},
        {"notice", Notice::create},
        {"path", Path::create},
        {"clipboard", Clipboard::create},
        {"app", App::create},
        {"window", Window::create},
        {"fonts", Fonts::create},
        {"menu", MenuProxy::create},
        {"menuitems_settings", WebMenuItemSettings::create},
        {"binaryFileWriter", BinaryFileWriter::create},
        {"iap", IAP::create},
    };
    for (const auto& [field, factory] : members) WebViewDelegate::setMemberFactory(field, factory);
    if (const char* flag = g_getenv("ORIOLE_TEST_CONTROL"); flag && *flag && g_strcmp0(flag, "0"))
        WebViewDelegate::setMemberFactory("probe", BridgeProbe::create);
}

}  // namespace oriole::bridge
