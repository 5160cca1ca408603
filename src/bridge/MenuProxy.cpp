/*
 * Wraps a native menu for page script, keeping one proxy per menu as the menu's represented object
 * and answering items as MenuItemProxy objects from that class's cache. The script's object is the
 * menu bar's proxy, which create makes with no context. itemForKey and removeItem both look items
 * up through find, by position or by title. positionOf turns a script value into a position, and
 * entryAt checks it against the menu's current entries. Adding an item applies its key text, gives
 * menu-bar entries a submenu, and attaches the callback only when one is passed.
 */
#include "bridge/MenuProxy.h"

#include "bridge/MenuItemProxy.h"
#include "bridge/WebViewDelegate.h"
#include "core/AppContext.h"
#include "core/runtime/Log.h"
#include "platform/Menus.h"

#include <cmath>
#include <stdexcept>

namespace oriole::bridge {
namespace {

// A script value as a menu position: numbers (and booleans, as 1 or 0) taken as integers;
// none for anything else.
std::optional<long> positionOf(const Value& key) {
    // Booleans count as positions, so true picks the second entry. Strings are never positions, so
    // "2" is looked up as a title.
    if (key.is_boolean()) return key.get<bool>() ? 1 : 0;
    if (!key.is_number()) return std::nullopt;
    const double number = key.get<double>();
    // The bound keeps the number below 2^53, where a double still holds every integer, before it
    // is cast to long. NaN and infinities throw as well.
    if (!std::isfinite(number) || std::fabs(number) > 1e15)
        throw std::out_of_range("menu position " + key.dump() + " is out of range");
    // Truncates toward zero: 2.9 gives 2 and -0.5 gives 0.
    return static_cast<long>(std::trunc(number));
}

platform::MenuItem* entryAt(const platform::Menu& menu, long position) {
    const auto entries = menu.entries();
    // Positions run from 0 to size-1. In a three-item menu, 3 throws with a message naming the
    // index and the count.
    if (position < 0 || position >= static_cast<long>(entries.size()))
        throw std::out_of_range("index " + std::to_string(position) + " is beyond the menu's " +
                                std::to_string(entries.size()) + " items");
    return entries[static_cast<std::size_t>(position)];
}

}  // namespace

std::shared_ptr<MenuProxy> MenuProxy::proxyWithContext(std::shared_ptr<ScriptContext> context,
                                                       platform::Menu* menu) {
    if (!menu) return nullptr;
    // Unlike the item proxies, a represented object of another type is not an error here: a new
    // proxy replaces it.
    if (const auto& kept = menu->representedObject()) {
        if (auto proxy = std::dynamic_pointer_cast<MenuProxy>(kept)) {
            log::info("MP cache hit");
            return proxy;
        }
    }
    // initWithContext:andMenu: the new proxy becomes the menu's represented object.
    auto proxy = std::make_shared<MenuProxy>(std::move(context), menu);
    menu->setRepresentedObject(proxy);
    return proxy;
}

std::shared_ptr<BridgeObject> MenuProxy::create(WebViewDelegate& root) {
    // Without the app's menu tags the menu is null, and so is the answer.
    platform::MenuTags* menus = root.app().menus;
    return proxyWithContext(nullptr, menus ? menus->menuBar() : nullptr);
}

const BridgeClass& MenuProxy::bridgeClass() const {
    return scriptClass();
}

const BridgeClass& MenuProxy::scriptClass() {
    // Only the operations of the name table are callable; no field is visible.
    static BridgeClass& cls = []() -> BridgeClass& {
        static BridgeClass c("MenuProxy");
        c.names({{"addItemWithTitle:keyEquivalent:callback:atIndex:", "addItem"},
                 {"addSeparator", "addSeparator"},
                 {"itemForKey:", "getItem"},
                 {"removeItem:", "removeMenu"}});
        c.op("addItemWithTitle:keyEquivalent:callback:atIndex:", &MenuProxy::addItemWithTitle)
            .doc(
                "Adds an item at the index (0 appends) and answers it; the function is called "
                "with the item's title each time it is chosen. On the menu bar it opens a menu.")
            .params({"title", "keyEquivalent", "callback", "index"})
            .returnsObject(MenuItemProxy::scriptClass)
            .answers("string")
            .answersRepeatedly()
            .op("addSeparator", &MenuProxy::addSeparator)
            .doc("Adds a separator at the end of the menu and answers it.")
            .returnsObject(MenuItemProxy::scriptClass)
            .op("itemForKey:", &MenuProxy::itemForKey)
            .doc(
                "Answers the item at a position, or the first with the title (or the title "
                "followed by an ellipsis); null when there is none.")
            .params({"positionOrTitle"})
            .returnsObject(MenuItemProxy::scriptClass)
            .op("removeItem:", &MenuProxy::removeItem)
            .doc(
                "Removes the item at a position or with the title and answers this menu; null "
                "when there is no such item.")
            .params({"positionOrTitle"})
            .returnsObject(MenuProxy::scriptClass);
        c.showOnlyOperations({"addItemWithTitle:keyEquivalent:callback:atIndex:", "addSeparator",
                              "itemForKey:", "removeItem:"});
        return c;
    }();
    return cls;
}

std::string MenuProxy::description() const {
    if (!menu_) return "<MenuProxy: no menu>";
    return "<Menu: \"" + menu_->title() + "\", " + std::to_string(menu_->entries().size()) +
           " items>";
}

platform::Menu& MenuProxy::wrapped() const {
    if (!menu_) menuProxyAssertion("menu required");
    return *menu_;
}

std::shared_ptr<BridgeObject> MenuProxy::addItemWithTitle(const Value& title, const Value& keyText,
                                                          const Value& callback, const Value& index,
                                                          CallContext& context) {
    platform::Menu& menu = wrapped();
    const std::string text = textArgument(title).value_or("");
    // An absent or non-numeric index counts as 0.
    const long at = positionOf(index).value_or(0);
    // Index 0 appends: it never inserts at the top.
    platform::MenuItem* item =
        menu.insertTitledItem(text, at == 0 ? static_cast<long>(menu.entries().size()) : at);
    auto proxy = MenuItemProxy::proxyWithContext(this->context, item);
    // Applied even when no key text is given, which leaves the item with an empty shortcut and no
    // modifiers.
    proxy->applyKeyText(keyText);
    // Every entry of the menu bar opens a menu.
    if (!menu.hasSupermenu()) item->createSubmenu(text);
    // Done last, so the item's proxy and its submenu exist before the page's function is attached.
    // The caller's context is passed on so the function can be adopted.
    if (!isNullish(callback)) proxy->setCallback(callback, context);
    return proxy;
}

std::shared_ptr<BridgeObject> MenuProxy::addSeparator() {
    return MenuItemProxy::proxyWithContext(context, wrapped().addSeparatorItem());
}

platform::MenuItem* MenuProxy::find(const Value& key) const {
    const platform::Menu& menu = wrapped();
    // Null and undefined find nothing. Numbers and booleans go through entryAt, so they throw when
    // out of range instead of answering null. Other non-strings find nothing.
    if (isNullish(key)) return nullptr;
    if (const auto position = positionOf(key)) return entryAt(menu, *position);
    if (!key.is_string()) return nullptr;
    const std::string title = key.get<std::string>();
    const auto entries = menu.entries();
    // Exact titles win over every ellipsis match. With "Save" and "Save…" both present, the key
    // "Save" finds the first; it finds "Save…" only when no item is titled exactly "Save".
    for (const std::string& wanted : {title, title + "\u2026"})
        for (auto* item : entries)
            if (item->title() == wanted) return item;
    return nullptr;
}

std::shared_ptr<BridgeObject> MenuProxy::itemForKey(const Value& key) {
    platform::MenuItem* item = find(key);
    return item ? MenuItemProxy::proxyWithContext(context, item) : nullptr;
}

std::shared_ptr<BridgeObject> MenuProxy::removeItem(const Value& key) {
    platform::MenuItem* item = find(key);
    if (!item) return nullptr;
    platform::Menu& menu = wrapped();
    menu.removeItem(item);
    // This menu's own proxy, found through the menu.
    return proxyWithContext(context, &menu);
}

}  // namespace oriole::bridge
