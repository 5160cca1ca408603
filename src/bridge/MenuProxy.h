// `MenuProxy`: a native menu as page script sees it (`oriole.menu` is the main menu's). Each
// menu has at most one proxy, which the menu owns and keeps as its represented object, so the
// page gets the same script object every time it reaches the menu.
#pragma once

#include "bridge/BridgeObject.h"
#include "core/script/CallbackDelegate.h"
#include "platform/Window.h"

#include <memory>
#include <string>

namespace oriole::bridge {

class WebViewDelegate;

class MenuProxy : public BridgeObject, public Command, public platform::RepresentedObject {
  public:
    /// The menu's proxy: the one it keeps ("MP cache hit"), else a new one it then keeps.
    static std::shared_ptr<MenuProxy> proxyWithContext(std::shared_ptr<ScriptContext> context,
                                                       platform::Menu* menu);
    /// The root's `menu` member: the main menu's proxy; none while there is no main menu.
    static std::shared_ptr<BridgeObject> create(WebViewDelegate& root);

    /// Use `proxyWithContext`: this proxy does not attach itself to the menu.
    MenuProxy(std::shared_ptr<ScriptContext> context, platform::Menu* menu)
        : Command(std::move(context)), menu_(menu) {}

    const BridgeClass& bridgeClass() const override;
    /// The class table, without an object.
    static const BridgeClass& scriptClass();
    /// The wrapped menu; nullptr once it is gone.
    platform::Menu* menu() const { return menu_; }
    /// The wrapped menu's description.
    std::string description() const;

    // Script operations.
    std::shared_ptr<BridgeObject> addItemWithTitle(const Value& title, const Value& keyText,
                                                   const Value& callback, const Value& index,
                                                   CallContext& context);
    std::shared_ptr<BridgeObject> addSeparator();
    std::shared_ptr<BridgeObject> itemForKey(const Value& key);
    std::shared_ptr<BridgeObject> removeItem(const Value& key);

    void representedGone() override { menu_ = nullptr; }

  private:
    platform::Menu& wrapped() const;
    /// The item `key` names: a position, else a title, then the title followed by "…".
    platform::MenuItem* find(const Value& key) const;

    platform::Menu* menu_;
};

}  // namespace oriole::bridge
