// Platform interfaces for the main window and the main menu, so that window set-up and menu
// lookups can run against the real toolkit or a fake in tests.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>

#include <optional>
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

class Menu {
  public:
    virtual ~Menu() = default;
    virtual std::vector<MenuItem*> items() const = 0;
    /// Adds an item titled "-" (or a separator) with `tag` before `before` (an item of this
    /// menu), or at the end when it is nullptr. Its activation is reported like any item's.
    virtual MenuItem* insertItem(MenuItem* before, int tag, bool separator) = 0;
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
    virtual void setAction(const std::string& action) = 0;

    /// A value attached to the item under a name, kept while the item lives (null when none).
    nlohmann::json associatedObject(const std::string& key) const {
        const auto it = associated_.find(key);
        return it == associated_.end() ? nlohmann::json() : *it;
    }
    void setAssociatedObject(const std::string& key, nlohmann::json value) {
        associated_[key] = std::move(value);
    }

  private:
    nlohmann::json associated_ = nlohmann::json::object();
};

}  // namespace oriole::platform
