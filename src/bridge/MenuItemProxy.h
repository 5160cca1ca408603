// `MenuItemProxy`: a native menu item as page script sees it. The item owns its one proxy (its
// represented object); the proxy keeps the script function the page attached to the item and
// calls it, with the item's title, when the user picks the item.
#pragma once

#include "bridge/BridgeObject.h"
#include "core/script/CallbackDelegate.h"
#include "platform/Window.h"

#include <memory>
#include <string>

namespace oriole::bridge {

class MenuItemProxy : public BridgeObject, public Command, public platform::RepresentedObject {
  public:
    /// The item's proxy: the one it keeps ("MIP Cache hit"), else a new one it then keeps.
    static std::shared_ptr<MenuItemProxy> proxyWithContext(std::shared_ptr<ScriptContext> context,
                                                           platform::MenuItem* item);

    /// The key of a key text: its last character ("" for none).
    static std::string getKeyFromString(const std::string& text);
    /// The modifier mask of a key text: the flag of each of the words caps, shift, ctrl, opt,
    /// alt and cmd found anywhere in it (case-sensitive).
    static unsigned long getModifiersFromString(const std::string& text);

    /// Use `proxyWithContext`: this proxy does not attach itself to the item.
    MenuItemProxy(std::shared_ptr<ScriptContext> context, platform::MenuItem* item);

    const BridgeClass& bridgeClass() const override;
    /// The class table, without an object.
    static const BridgeClass& scriptClass();
    /// The wrapped item; nullptr once it is gone.
    platform::MenuItem* item() const { return item_; }
    std::string description() const;

    // Script operations.
    std::shared_ptr<BridgeObject> addSubmenu();
    void remove();
    void setCallback(const Value& function, CallContext& context);
    void setKey(const Value& keyText);
    void setTitle(const std::string& title);
    std::shared_ptr<BridgeObject> submenu();
    void enable();
    void disable();

    /// The item's action: calls the attached function with the picked item's title.
    void callCallback(platform::MenuItem& sender);
    /// Sets the key equivalent and modifier mask of a key text (absent: none).
    void applyKeyText(const Value& keyText);

    void representedGone() override;

  private:
    platform::MenuItem& wrapped() const;

    platform::MenuItem* item_;
    /// The script function attached with setCallback; absent until then.
    std::unique_ptr<CallbackDelegate> callback_;
};

/// Raised for the proxies' internal invariants; its text names the assertion.
[[noreturn]] void menuProxyAssertion(const char* what);

}  // namespace oriole::bridge
