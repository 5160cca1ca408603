/*
 * Exposes the launcher icon's badge to pages both as the setBadge and badge operations and as a
 * read-write badge field. Every path reads or writes the desktop's tile directly, so nothing is
 * cached in this object.
 */
#include "bridge/Dock.h"

#include "bridge/WebViewDelegate.h"
#include "platform/Desktop.h"

namespace oriole::bridge {

std::shared_ptr<BridgeObject> Dock::create(WebViewDelegate& root) {
    platform::Desktop* desktop = root.desktop();
    return desktop ? std::make_shared<Dock>(desktop->dockTile()) : nullptr;
}

const BridgeClass& Dock::bridgeClass() const {
    return scriptClass();
}

const BridgeClass& Dock::scriptClass() {
    // Every operation and the `badge` field are visible; the field shares its name with the
    // getter, and script sees the field.
    static BridgeClass& cls = []() -> BridgeClass& {
        static BridgeClass c("Dock");
        c.op("setBadge:", "setBadge", &Dock::setBadge)
            .doc("Sets the badge text on the application's launcher icon; no text removes it.")
            .params({"badge"})
            .op("badge", "badge", &Dock::badge)
            .doc("Answers the launcher icon's badge text, or null when it shows none.")
            .showFields()
            .field(
                "badge",
                [](BridgeObject& self, CallContext& context) {
                    // The getter answers through resultValue, so a tile without a badge reads as
                    // null, just as the badge operation does.
                    return resultValue(static_cast<Dock&>(self).badge(), context);
                },
                [](BridgeObject& self, const Value& value, CallContext&) {
                    // Assigning to the field goes through setBadge, the same path the operation
                    // takes.
                    static_cast<Dock&>(self).setBadge(textArgument(value));
                });
        return c;
    }();
    return cls;
}

std::optional<std::string> Dock::badge() const {
    return tile_.badgeLabel();
}

void Dock::setBadge(const std::optional<std::string>& text) {
    tile_.setBadgeLabel(text);
}

}  // namespace oriole::bridge
