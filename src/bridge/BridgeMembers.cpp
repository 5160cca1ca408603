/*
 * Keeps the single table of root members, each pairing a field name with the factory that builds
 * its object and the accessor for its script class. registerAllMembers hands every factory to
 * WebViewDelegate, and adds a probe member and option-read auditing when test control is on.
 * describeBridgeApi walks the same table to list the fields, then follows operation result names
 * through BridgeClassRegistry until no new class turns up, returning sorted class descriptions
 * with the named types.
 */
#include "bridge/BridgeMembers.h"

#include "bridge/App.h"
#include "bridge/BinaryFileWriter.h"
#include "bridge/BridgeProbe.h"
#include "bridge/Clipboard.h"
#include "bridge/Dock.h"
#include "bridge/Fonts.h"
#include "bridge/Growl.h"
#include "bridge/IAP.h"
#include "bridge/MenuItemProxy.h"
#include "bridge/MenuProxy.h"
#include "bridge/Notice.h"
#include "bridge/Path.h"
#include "bridge/Sound.h"
#include "bridge/WebMenuItemSettings.h"
#include "bridge/WebViewDelegate.h"
#include "bridge/window/Window.h"

#include <glib.h>

#include <algorithm>
#include <set>
#include <vector>

namespace oriole::bridge {

namespace {

// One row of the table; `cls` is a function called when its class is needed.
struct Member {
    const char* field;
    WebViewDelegate::MemberFactory factory;
    const BridgeClass& (*cls)();
};

// A member whose class is not built yet is a field that stays empty (null in the page).
const std::vector<Member>& members() {
    // Built once on first use, in this order, which both registration and the description's
    // members list follow.
    static const std::vector<Member> list = {
        {"sound", Sound::create, Sound::scriptClass},
        {"dock", Dock::create, Dock::scriptClass},
        {"growl", Growl::create, Growl::scriptClass},
        {"notice", Notice::create, Notice::scriptClass},
        {"path", Path::create, Path::scriptClass},
        {"clipboard", Clipboard::create, Clipboard::scriptClass},
        {"app", App::create, App::scriptClass},
        {"window", Window::create, Window::scriptClass},
        {"fonts", Fonts::create, Fonts::scriptClass},
        {"menu", MenuProxy::create, MenuProxy::scriptClass},
        {"menuitems_settings", WebMenuItemSettings::create, WebMenuItemSettings::scriptClass},
        {"binaryFileWriter", BinaryFileWriter::create, BinaryFileWriter::scriptClass},
        {"iap", IAP::create, IAP::scriptClass},
    };
    return list;
}

bool testControlOn() {
    const char* flag = g_getenv("ORIOLE_TEST_CONTROL");
    // On only for a set, non-empty value that is not "0": g_strcmp0 returns nonzero when the
    // strings differ, so "1" turns it on and "0" leaves it off.
    return flag && *flag && g_strcmp0(flag, "0");
}

}  // namespace

void registerAllMembers() {
    for (const auto& member : members())
        WebViewDelegate::setMemberFactory(member.field, member.factory);
    // Auditing sets a process-wide flag that every later BridgeClass::invoke checks.
    if (testControlOn()) {
        WebViewDelegate::setMemberFactory("probe", BridgeProbe::create);
        BridgeClass::auditOptionReads();
    }
}

nlohmann::json describeBridgeApi() {
    nlohmann::json fields = nlohmann::json::array();
    nlohmann::json classes = nlohmann::json::array();
    std::set<std::string> described;
    std::vector<const BridgeClass*> pending;
    // `described` holds every class name already queued; insert().second is false for a repeat, so
    // a class reached by several members or results is described once.
    auto reach = [&](const BridgeClass& cls) {
        if (described.insert(cls.name()).second) pending.push_back(&cls);
    };
    for (const auto& member : members()) {
        fields.push_back({{"name", member.field}, {"class", member.cls().name()}});
        reach(member.cls());
    }
    fields.push_back({{"name", "mainMenu"}, {"class", MenuProxy::scriptClass().name()}});
    // These fields have no factory in the table, and neither is queued here.
    fields.push_back({{"name", "requestedWindow"}, {"class", "WindowController"}});
    // Menus hand out item proxies, a class no member publishes.
    reach(MenuItemProxy::scriptClass());
    // Worklist: describing a class may queue further classes whose names its operations give as
    // "returns"; names the registry does not hold find nothing and are skipped.
    while (!pending.empty()) {
        const BridgeClass* cls = pending.back();
        pending.pop_back();
        nlohmann::json description = cls->describeApi();
        for (const auto& operation : description["operations"])
            if (const auto* found =
                    BridgeClassRegistry::find(operation["returns"].get<std::string>()))
                reach(*found);
        classes.push_back(std::move(description));
    }
    // Sorted by name because the pop order depends on which member or result reached a class
    // first.
    std::sort(classes.begin(), classes.end(),
              [](const auto& a, const auto& b) { return a["name"] < b["name"]; });
    return {{"roots", {"oriole", "hostkitjs", "KLXLabJs"}},
            {"members", fields},
            {"classes", classes},
            {"types", BridgeClass::describeTypes()}};
}

}  // namespace oriole::bridge
