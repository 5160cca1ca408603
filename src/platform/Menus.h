// The application's menus as the bridge reaches them: the main menu, items by tag, items made
// for a tag, and named actions that items send when chosen. The application delegate provides
// them.
#pragma once

#include "platform/Window.h"

#include <functional>
#include <string>

namespace oriole::platform {

/// Posted after a menu item was chosen, with {"MenuItem": {"tag", "title",
/// "actionCallbackList"}} (the list the page attached to the item, when it has one).
inline constexpr const char* kMenuItemKey = "MenuItem";
/// The name the page's callback list is attached to an item under.
inline constexpr const char* kActionCallbackListKey = "actionCallbackList";

class MenuTags {
  public:
    virtual ~MenuTags() = default;
    /// The application's main menu (the menu bar); nullptr before it is made.
    virtual Menu* menuBar() { return nullptr; }
    /// The item with the tag in the main menu or its tag group's menu; nullptr when none.
    virtual MenuItem* menuItemByTag(int tag) = 0;
    /// A new item for the tag in its group's menu (a separator when asked); nullptr when the
    /// tag belongs to no menu.
    virtual MenuItem* createMenuItemForTag(int tag, bool separator) = 0;
    /// Registers `action` under `name`; answers false when the name was taken.
    virtual bool addAction(const std::string& name, std::function<void(MenuItem*)> action) = 0;
};

}  // namespace oriole::platform
