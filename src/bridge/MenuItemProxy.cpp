/*
 * Wraps a native menu item for page script. proxyWithContext gives each item one proxy, which the
 * item keeps as its represented object, and every script operation reaches the item through
 * wrapped(), which throws once representedGone has cleared the pointer. setCallback adopts the
 * page's function and installs an item action that finds the proxy through a weak reference and
 * posts the item's title to it. Two static helpers split a key text into a final character and a
 * modifier mask. Submenus come back as MenuProxy objects from that class's own cache, made with
 * this proxy's context.
 */
#include "bridge/MenuItemProxy.h"

#include "bridge/MenuProxy.h"
#include "bridge/WebViewDelegate.h"
#include "core/runtime/Log.h"

#include <stdexcept>

namespace oriole::bridge {

// Logs the failed invariant and throws std::logic_error with the same text, so the call that hit
// it unwinds instead of touching a missing item.
void menuProxyAssertion(const char* what) {
    // The proxies' invariants, which script cannot break through their operations.
    log::error("Assertion failure in KLXCore/Classes/Commands/MenuItemProxy: {}", what);
    throw std::logic_error(what);
}

std::shared_ptr<MenuItemProxy> MenuItemProxy::proxyWithContext(
    std::shared_ptr<ScriptContext> context, platform::MenuItem* item) {
    if (item) {
        // A represented object that is not a MenuItemProxy counts as a broken invariant and
        // throws; it is not replaced.
        if (const auto& kept = item->representedObject()) {
            log::info("MIP Cache hit");
            auto proxy = std::dynamic_pointer_cast<MenuItemProxy>(kept);
            if (!proxy) menuProxyAssertion("Bad proxy");
            return proxy;
        }
    }
    // initWithContext:andMenuItem: the new proxy becomes the item's represented object.
    auto proxy = std::make_shared<MenuItemProxy>(std::move(context), item);
    item->setRepresentedObject(proxy);
    return proxy;
}

MenuItemProxy::MenuItemProxy(std::shared_ptr<ScriptContext> context, platform::MenuItem* item)
    : Command(std::move(context)), item_(item) {
    if (!item) menuProxyAssertion("anItem required");
}

std::string MenuItemProxy::getKeyFromString(const std::string& text) {
    // The last character, whole: step back over UTF-8 continuation bytes.
    if (text.empty()) return "";
    // Example: for "cmd+é" the last byte is a continuation byte of é, so start moves back one byte
    // and the two-byte é is returned. A text made only of continuation bytes stops at index 0.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return text.substr(start);
}

unsigned long MenuItemProxy::getModifiersFromString(const std::string& text) {
    static const std::pair<const char*, unsigned long> words[] = {
        {"caps", platform::kModifierCapsLock}, {"shift", platform::kModifierShift},
        {"ctrl", platform::kModifierControl},  {"opt", platform::kModifierOption},
        {"alt", platform::kModifierOption},    {"cmd", platform::kModifierCommand},
    };
    unsigned long mask = 0;
    // This is a plain substring search. "cmd+shift+K" gives Command|Shift, "opt" and "alt" both
    // give Option, and capitalised words such as "Cmd" give nothing.
    for (const auto& [word, flag] : words)
        if (text.find(word) != std::string::npos) mask |= flag;
    return mask;
}

const BridgeClass& MenuItemProxy::bridgeClass() const {
    return scriptClass();
}

const BridgeClass& MenuItemProxy::scriptClass() {
    // Only the operations of the name table are callable; no field is visible.
    static BridgeClass& cls = []() -> BridgeClass& {
        static BridgeClass c("MenuItemProxy");
        c.names({{"addSubmenu", "addSubmenu"},
                 {"remove", "remove"},
                 {"setCallback:", "setCallback"},
                 {"setKey:", "setKey"},
                 {"setTitle:", "setTitle"},
                 {"submenu", "submenu"},
                 {"enable", "enable"},
                 {"disable", "disable"}});
        c.op("addSubmenu", &MenuItemProxy::addSubmenu)
            .doc("Answers the item's submenu, making one first when it has none.")
            .returnsObject(MenuProxy::scriptClass)
            .op("remove", &MenuItemProxy::remove)
            .doc("Removes the item from its menu.")
            .op("setCallback:", &MenuItemProxy::setCallback)
            .doc("Sets the function called with the item's title each time it is chosen.")
            .params({"callback"})
            .answers("string")
            .answersRepeatedly()
            .op("setKey:", &MenuItemProxy::setKey)
            .doc(
                "Sets the item's shortcut: the text's last character, with the modifiers "
                "named anywhere in it (caps, shift, ctrl, opt or alt, cmd).")
            .params({"keyEquivalent"})
            .op("setTitle:", &MenuItemProxy::setTitle)
            .doc("Sets the item's title.")
            .params({"title"})
            .op("submenu", &MenuItemProxy::submenu)
            .doc("Answers the item's submenu, or null when it has none.")
            .returnsObject(MenuProxy::scriptClass)
            .op("enable", &MenuItemProxy::enable)
            .doc("Makes the item choosable.")
            .op("disable", &MenuItemProxy::disable)
            .doc("Greys the item out.");
        c.showOnlyOperations({"addSubmenu", "remove", "setCallback:", "setKey:", "setTitle:",
                              "submenu", "enable", "disable"});
        return c;
    }();
    return cls;
}

std::string MenuItemProxy::description() const {
    if (!item_) return "<MenuItemProxy: no item>";
    return "<MenuItem: \"" + item_->title() + "\", tag " + std::to_string(item_->tag()) + ">";
}

platform::MenuItem& MenuItemProxy::wrapped() const {
    if (!item_) menuProxyAssertion("item required");
    return *item_;
}

void MenuItemProxy::representedGone() {
    // Called on the main thread as the item goes: the page's function is let go here, so the
    // proxy itself may end on any thread.
    item_ = nullptr;
    callback_.reset();
}

std::shared_ptr<BridgeObject> MenuItemProxy::addSubmenu() {
    platform::MenuItem& item = wrapped();
    platform::Menu* menu = item.submenu();
    // An existing submenu is reused, so repeated calls answer the same menu and, through
    // MenuProxy's cache, the same proxy.
    if (!menu) menu = item.createSubmenu("FFFFFFOOOOO");
    return MenuProxy::proxyWithContext(context, menu);
}

std::shared_ptr<BridgeObject> MenuItemProxy::submenu() {
    // When the item has no submenu, MenuProxy::proxyWithContext answers nullptr, which script sees
    // as null.
    return MenuProxy::proxyWithContext(context, wrapped().submenu());
}

void MenuItemProxy::remove() {
    platform::MenuItem& item = wrapped();
    // An item in no menu stays where it is: nowhere.
    if (platform::Menu* menu = item.menu()) menu->removeItem(&item);
}

void MenuItemProxy::setCallback(const Value& function, CallContext& context) {
    platform::MenuItem& item = wrapped();
    // When the call context has no delegate, no function is adopted and a null one is handed to
    // the callback delegate.
    std::shared_ptr<ScriptFunction> kept =
        context.delegate ? context.delegate->adoptFunction(function) : nullptr;
    callback_ = CallbackDelegate::initWithContext(this->context, std::move(kept));
    // The action holds the proxy only weakly, so it adds no owner; once the proxy has ended, a
    // pick does nothing. shared_from_this requires the proxy to be owned by a shared_ptr, which
    // proxyWithContext ensures.
    std::weak_ptr<MenuItemProxy> self = std::static_pointer_cast<MenuItemProxy>(shared_from_this());
    item.setTargetAction([self](platform::MenuItem& sender) {
        if (auto proxy = self.lock()) proxy->callCallback(sender);
    });
}

void MenuItemProxy::callCallback(platform::MenuItem& sender) {
    // This is reached when the item's action fires after representedGone has dropped the function;
    // the pick is logged and ignored.
    if (!callback_) {
        log::error("Callback required");
        return;
    }
    callback_->postWithParams({sender.title()});
}

void MenuItemProxy::applyKeyText(const Value& keyText) {
    // A missing or non-text argument becomes "", which sets an empty key and a zero mask and so
    // clears the shortcut.
    const std::string text = textArgument(keyText).value_or("");
    wrapped().setKeyEquivalent(getKeyFromString(text), getModifiersFromString(text));
}

void MenuItemProxy::setKey(const Value& keyText) {
    applyKeyText(keyText);
}

void MenuItemProxy::setTitle(const std::string& title) {
    wrapped().setTitle(title);
}

void MenuItemProxy::enable() {
    wrapped().setEnabled(true);
}

void MenuItemProxy::disable() {
    wrapped().setEnabled(false);
}

}  // namespace oriole::bridge
