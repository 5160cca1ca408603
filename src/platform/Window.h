// Platform interfaces for the main window and the main menu, so that window set-up and menu
// lookups can run against the real toolkit or a fake in tests.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace oriole::platform {

struct Size {
    double width = 0;
    double height = 0;
};

/// A window frame in script coordinates: origin bottom-left of the primary screen, y up.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

/// Window style flags (the numbers are part of the script interface).
enum StyleMask : unsigned long {
    kStyleTitled = 1,
    kStyleClosable = 2,
    kStyleMiniaturizable = 4,
    kStyleResizable = 8,
    kStyleTexturedBackground = 256,
    kStyleUnifiedTitleAndToolbar = 4096,
    kStyleFullScreen = 16384,
};

/// Standard window buttons.
enum class WindowButton : int {
    Close = 0,
    Miniaturize = 1,
    Zoom = 2,
    Toolbar = 3,
    DocumentIcon = 4,
    DocumentVersions = 6,
    FullScreen = 7,
};

class PlatformWindow {
  public:
    virtual ~PlatformWindow() = default;
    virtual unsigned long styleMask() const = 0;
    virtual void setStyleMask(unsigned long mask) = 0;
    virtual void setHasShadow(bool shadow) = 0;
    virtual void setButtonHidden(WindowButton button, bool hidden) = 0;
    virtual void setContentAspectRatio(Size ratio) = 0;
    /// Frame height minus content (web view) height.
    virtual double titleBarHeight() const = 0;
    virtual Rect frame() const = 0;
    /// The frame's size alone; cheaper where the position costs a display-server round trip.
    virtual Size frameSize() const {
        const Rect rect = frame();
        return {rect.width, rect.height};
    }
    virtual void setFrame(Rect frame, bool display) = 0;
    virtual void setMinSize(Size size) = 0;
    virtual void setMaxSize(Size size) = 0;
    /// The frame-size bounds last set; none while never set.
    virtual std::optional<Size> minSize() const = 0;
    virtual std::optional<Size> maxSize() const = 0;
    /// Shows the window in front and makes it the key window.
    virtual void showWindow() = 0;
    virtual void miniaturize() = 0;
    virtual void deminiaturize() = 0;
    virtual void toggleFullScreen() = 0;
};

class MenuItem;

/// An object a menu or menu item owns and keeps for a client (the page's proxy of it). The
/// owner tells it when the menu or item goes away, on the main thread.
class RepresentedObject {
  public:
    virtual ~RepresentedObject() = default;
    /// The menu or item it represents is being destroyed: drop every reference to it.
    virtual void representedGone() {}
};

/// Key-equivalent modifier flags; the numbers are part of the script interface.
enum KeyModifierMask : unsigned long {
    kModifierCapsLock = 0x10000,
    kModifierShift = 0x20000,
    kModifierControl = 0x40000,
    kModifierOption = 0x80000,
    kModifierCommand = 0x100000,
};

/// What a menu or item keeps for its represented object; tells it when the owner goes.
class Represented {
  public:
    Represented() = default;
    Represented(const Represented&) = delete;
    Represented& operator=(const Represented&) = delete;
    ~Represented() {
        if (auto object = std::move(object_)) object->representedGone();
    }
    const std::shared_ptr<RepresentedObject>& get() const { return object_; }
    void set(std::shared_ptr<RepresentedObject> object) { object_ = std::move(object); }

  private:
    std::shared_ptr<RepresentedObject> object_;
};

class Menu {
  public:
    virtual ~Menu() = default;
    /// The items found by tag, in order: every item but the menu's own untagged separators.
    virtual std::vector<MenuItem*> items() const = 0;
    /// Adds an item titled "-" (or a separator) with `tag` before `before` (an item of this
    /// menu), or at the end when it is nullptr. Its activation is reported like any item's.
    virtual MenuItem* insertItem(MenuItem* before, int tag, bool separator) = 0;

    // What script does with a menu. Positions count every entry, separators included.
    /// Every entry of the menu, in order.
    virtual std::vector<MenuItem*> entries() const { return items(); }
    /// Whether the menu opens from an item of another menu (false for the menu bar).
    virtual bool hasSupermenu() const { return false; }
    /// A new item with tag 0 and no action of its own, at `index` (0 <= index <= the number
    /// of entries); raises std::out_of_range for other positions.
    virtual MenuItem* insertTitledItem(const std::string& title, long index);
    /// A new separator at the end.
    virtual MenuItem* addSeparatorItem();
    /// Takes `item` out of this menu; it is destroyed unless something else keeps it.
    virtual void removeItem(MenuItem* item);
    virtual std::string title() const { return ""; }

    /// The object kept for the menu's client, destroyed with the menu.
    const std::shared_ptr<RepresentedObject>& representedObject() const {
        return represented_.get();
    }
    void setRepresentedObject(std::shared_ptr<RepresentedObject> object) {
        represented_.set(std::move(object));
    }

  private:
    Represented represented_;
};

class MenuItem {
  public:
    virtual ~MenuItem() = default;
    virtual int tag() const = 0;
    virtual std::string title() const = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual bool isHidden() const = 0;
    virtual void setHidden(bool hidden) = 0;
    /// The submenu this item opens, or nullptr.
    virtual Menu* submenu() const = 0;
    /// The name of the run-time action the item sends when chosen ("" for its tag's action).
    virtual std::string action() const = 0;
    /// Gives the item a run-time action; it replaces a target action.
    virtual void setAction(const std::string& action) = 0;

    // What script does with an item.
    virtual bool isSeparator() const { return false; }
    /// The menu the item is in, or nullptr when it is in none.
    virtual Menu* menu() const { return nullptr; }
    /// Attaches a new empty submenu titled `title` and answers it.
    virtual Menu* createSubmenu(const std::string& title);
    /// The key equivalent: a key text ("" for none) and a KeyModifierMask.
    virtual void setKeyEquivalent(const std::string& key, unsigned long modifierMask);
    virtual std::string keyEquivalent() const { return ""; }
    virtual unsigned long keyEquivalentModifierMask() const { return 0; }
    virtual bool isEnabled() const { return true; }
    virtual void setEnabled(bool enabled);

    /// An action of the item's own, sent to its target when the item is chosen, instead of
    /// its run-time action or its tag's action. It replaces a run-time action.
    using TargetAction = std::function<void(MenuItem& sender)>;
    void setTargetAction(TargetAction action) {
        targetAction_ = std::move(action);
        if (targetAction_ && !this->action().empty()) setAction("");
    }
    const TargetAction& targetAction() const { return targetAction_; }
    void clearTargetAction() { targetAction_ = nullptr; }

    /// A value attached to the item under a name, kept while the item lives (null when none).
    nlohmann::json associatedObject(const std::string& key) const {
        const auto it = associated_.find(key);
        return it == associated_.end() ? nlohmann::json() : *it;
    }
    void setAssociatedObject(const std::string& key, nlohmann::json value) {
        associated_[key] = std::move(value);
    }

    /// The object kept for the item's client, destroyed with the item.
    const std::shared_ptr<RepresentedObject>& representedObject() const {
        return represented_.get();
    }
    void setRepresentedObject(std::shared_ptr<RepresentedObject> object) {
        represented_.set(std::move(object));
    }

  private:
    nlohmann::json associated_ = nlohmann::json::object();
    TargetAction targetAction_;
    Represented represented_;
};

inline MenuItem* Menu::insertTitledItem(const std::string&, long) {
    throw std::logic_error("this menu takes no items from script");
}
inline MenuItem* Menu::addSeparatorItem() {
    throw std::logic_error("this menu takes no items from script");
}
inline void Menu::removeItem(MenuItem*) {
    throw std::logic_error("this menu gives up no items");
}
inline Menu* MenuItem::createSubmenu(const std::string&) {
    throw std::logic_error("this item takes no submenu");
}
inline void MenuItem::setKeyEquivalent(const std::string&, unsigned long) {
    throw std::logic_error("this item takes no key equivalent");
}
inline void MenuItem::setEnabled(bool) {
    throw std::logic_error("this item cannot be disabled");
}

}  // namespace oriole::platform
