// The application's main menu: a GtkMenuBar of tagged items shown above the web view.
#pragma once

#include "core/runtime/GlibPtr.h"
#include "platform/Window.h"

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace oriole::gtk {

/// Standard tags of the main menu. Tag groups: 101-200 File, 201-300 Edit, 301-400 View,
/// 801-900 Window, 901-1000 application menu; other tags live in the menu bar itself.
enum MenuTag : int {
    kTagFileMenu = 100,
    kTagCloseWindow = 101,
    kTagEditMenu = 200,
    kTagUndo = 201,
    kTagRedo = 202,
    kTagCut = 203,
    kTagCopy = 204,
    kTagPaste = 205,
    kTagSelectAll = 206,
    kTagViewMenu = 300,
    kTagReload = 301,
    kTagToggleFullScreen = 302,
    kTagWindowMenu = 800,
    kTagMinimize = 801,
    kTagZoom = 802,
    kTagMainWindow = 810,
    kTagAppMenu = 900,
    kTagAbout = 901,
    kTagHide = 910,
    kTagQuit = 999,
    kTagHelpMenu = 1100,
    kTagHelp = 1101,
};

/// Adapter from a GtkMenuShell to the platform menu interface; lives as long as the widget.
class GtkMenuAdapter : public platform::Menu {
  public:
    explicit GtkMenuAdapter(GtkMenuShell* shell) : shell_(shell) {}
    /// The adapter of a menu shell, made on first use; lives as long as the widget.
    static GtkMenuAdapter* of(GtkWidget* shell);

    std::vector<platform::MenuItem*> items() const override;
    platform::MenuItem* insertItem(platform::MenuItem* before, int tag, bool separator) override;
    std::vector<platform::MenuItem*> entries() const override;
    bool hasSupermenu() const override;
    platform::MenuItem* insertTitledItem(const std::string& title, long index) override;
    platform::MenuItem* addSeparatorItem() override;
    void removeItem(platform::MenuItem* item) override;
    std::string title() const override { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    GtkMenuShell* shell() const { return shell_; }

  private:
    GtkMenuShell* shell_;
    std::string title_;
};

/// Adapter from a GtkMenuItem to the platform menu-item interface; lives as long as the widget.
class GtkMenuItemAdapter : public platform::MenuItem {
  public:
    /// Wraps `item` (owned by its menu) and attaches the adapter to it. A `standard` item is
    /// one of the menu's own, which sends its tag's action; items made later by tag send
    /// only the run-time action they are given. An `untagged` entry (the menu's own
    /// separators) is no item by tag, only an entry.
    static GtkMenuItemAdapter* attach(GtkMenuItem* item, int tag, bool standard,
                                      bool untagged = false);
    /// The adapter attached to a widget, or nullptr.
    static GtkMenuItemAdapter* from(GtkWidget* widget);

    int tag() const override { return tag_; }
    std::string title() const override;
    void setTitle(const std::string& title) override;
    bool isHidden() const override;
    void setHidden(bool hidden) override;
    platform::Menu* submenu() const override;
    std::string action() const override { return action_; }
    void setAction(const std::string& action) override;
    bool isSeparator() const override;
    platform::Menu* menu() const override;
    platform::Menu* createSubmenu(const std::string& title) override;
    void setKeyEquivalent(const std::string& key, unsigned long modifierMask) override;
    std::string keyEquivalent() const override { return key_; }
    unsigned long keyEquivalentModifierMask() const override { return modifierMask_; }
    bool isEnabled() const override;
    void setEnabled(bool enabled) override;

    GtkMenuItem* widget() const { return item_; }
    bool standard() const { return standard_; }
    bool untagged() const { return untagged_; }
    /// The GTK accelerator the key equivalent installed ("<Control><Alt>k"), "" for none.
    std::string accelerator() const;

  private:
    GtkMenuItemAdapter(GtkMenuItem* item, int tag, bool standard, bool untagged)
        : item_(item), tag_(tag), standard_(standard), untagged_(untagged) {}
    GtkMenuItem* item_;
    int tag_;
    bool standard_;
    bool untagged_;
    std::string action_;
    // The whole title when the label shows only its beginning.
    std::optional<std::string> longTitle_;
    std::string key_;
    unsigned long modifierMask_ = 0;
    guint accelKey_ = 0;
    GdkModifierType accelMods_{};
};

/// Builds the main menu bar. Every item's activation is reported with the item itself: items
/// may share a tag, so the tag alone does not tell which was chosen.
class MainMenu {
  public:
    using ActionHandler = std::function<void(GtkMenuItemAdapter& item)>;

    MainMenu(const std::string& appName, ActionHandler onAction);
    ~MainMenu();
    MainMenu(const MainMenu&) = delete;
    MainMenu& operator=(const MainMenu&) = delete;

    GtkWidget* menuBar() const { return menuBar_; }
    GtkAccelGroup* accelGroup() const { return accelGroup_; }

    platform::Menu* mainMenu() const { return mainMenu_; }
    platform::Menu* fileMenu() const { return fileMenu_; }
    platform::Menu* appMenu() const { return appMenu_; }
    platform::MenuItem* menuItemFile() const { return menuItemFile_; }
    platform::MenuItem* menuItemApp() const { return menuItemApp_; }
    platform::MenuItem* mainWindowMenuItem() const { return mainWindowMenuItem_; }

    /// Reports an item's activation to the menu's action handler.
    static void connectActivation(GtkWidget* item);

  private:
    GtkWidget* addSubmenu(int tag, const std::string& title, GtkMenuItemAdapter** owner);
    GtkMenuItemAdapter* addItem(GtkWidget* menu, int tag, const std::string& title,
                                const char* accelerator = nullptr);
    void addSeparator(GtkWidget* menu);

    // The items the application delegate keeps, kept alive when a page takes them out.
    std::vector<GObjectPtr<GtkWidget>> kept_;
    GObjectPtr<GtkWidget> menuBarRef_;
    GObjectPtr<GtkAccelGroup> accelGroupRef_;
    GtkWidget* menuBar_ = nullptr;
    GtkAccelGroup* accelGroup_ = nullptr;
    ActionHandler onAction_;
    platform::Menu* mainMenu_ = nullptr;
    platform::Menu* fileMenu_ = nullptr;
    platform::Menu* appMenu_ = nullptr;
    GtkMenuItemAdapter* menuItemFile_ = nullptr;
    GtkMenuItemAdapter* menuItemApp_ = nullptr;
    GtkMenuItemAdapter* mainWindowMenuItem_ = nullptr;
};

}  // namespace oriole::gtk
