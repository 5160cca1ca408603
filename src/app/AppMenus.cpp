// The delegate's menus: the main menu, lookup and creation of items by tag, the run-time
// actions items send, and the standard actions of the menu's own items.
#include "app/AppDelegate.h"

#include "core/AppContext.h"
#include "core/Utils.h"
#include "core/runtime/Log.h"
#include "core/runtime/NotificationCenter.h"
#include "platform/gtk/MainMenu.h"
#include "platform/gtk/WindowController.h"

#include <cmath>

namespace oriole {
namespace {

// The page's editing command of an Edit menu tag; none for other tags.
const char* editingCommandOf(int tag) {
    switch (tag) {
        case gtk::kTagUndo:
            return WEBKIT_EDITING_COMMAND_UNDO;
        case gtk::kTagRedo:
            return WEBKIT_EDITING_COMMAND_REDO;
        case gtk::kTagCut:
            return WEBKIT_EDITING_COMMAND_CUT;
        case gtk::kTagCopy:
            return WEBKIT_EDITING_COMMAND_COPY;
        case gtk::kTagPaste:
            return WEBKIT_EDITING_COMMAND_PASTE;
        case gtk::kTagSelectAll:
            return WEBKIT_EDITING_COMMAND_SELECT_ALL;
        default:
            return nullptr;
    }
}

// This is null when there is no default application or it is not a GtkApplication, so every caller
// tests the result before acting on it.
GtkWindow* activeWindowOf(GApplication* app) {
    return app && GTK_IS_APPLICATION(app) ? gtk_application_get_active_window(GTK_APPLICATION(app))
                                          : nullptr;
}

// The window's current maximized state decides the direction, so Zoom flips between the two
// states.
void toggleMaximized(GtkWindow* window) {
    if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
    else
        gtk_window_maximize(window);
}

}  // namespace

void AppDelegate::loadMainMenu() {
    // The callback sends every chosen item to performMenuAction. The fields below keep pointers
    // obtained from menu_, which this delegate holds.
    menu_ = std::make_unique<gtk::MainMenu>(
        context_.utils->getAppName(),
        [this](gtk::GtkMenuItemAdapter& item) { performMenuAction(item); });
    mainMenu = menu_->mainMenu();
    fileMenu = menu_->fileMenu();
    appMenu = menu_->appMenu();
    MenuItem_File = menu_->menuItemFile();
    MenuItem_App = menu_->menuItemApp();
    mainWindowMenuItem = menu_->mainWindowMenuItem();
    // The main-window item starts hidden.
    mainWindowMenuItem->setHidden(true);
}

// ---- items by tag --------------------------------------------------------------------------

platform::MenuItem* AppDelegate::getMenuItemByTag(int tag) {
    // find looks only at a menu's direct items, not into submenus. A null menu yields null.
    auto find = [tag](platform::Menu* menu) -> platform::MenuItem* {
        if (!menu) return nullptr;
        for (auto* item : menu->items())
            if (item->tag() == tag) return item;
        return nullptr;
    };
    // The top levels of the main, file and app menus are searched first, in that order, and the
    // first match wins.
    for (platform::Menu* menu : {mainMenu, fileMenu, appMenu})
        if (auto* item = find(menu)) return item;
    // The group tag rounds the tag down to a multiple of 100. For example, 305 gives
    // floor(3.05)*100 = 300, and -5 gives floor(-0.05)*100 = -100. The submenu of the main-menu
    // item carrying that group tag is then searched.
    const int groupTag = static_cast<int>(std::floor(tag / 100.0)) * 100;
    platform::MenuItem* owner = nullptr;
    if (mainMenu)
        for (auto* item : mainMenu->items())
            if (item->tag() == groupTag) {
                owner = item;
                break;
            }
    // This is null when no main-menu item has the group tag; find also returns null when that item
    // has no submenu.
    return owner ? find(owner->submenu()) : nullptr;
}

platform::Menu* AppDelegate::menuForTagGroup(int tag) {
    auto submenuOf = [this](int ownerTag) -> platform::Menu* {
        if (!mainMenu) return nullptr;
        for (auto* item : mainMenu->items())
            if (item->tag() == ownerTag) return item->submenu();
        return nullptr;
    };
    // Ranges are inclusive, so tag 200 belongs to the file menu, not to the submenu owned by tag
    // 200. Tags 100 and below, 401 to 800, and above 1000 fall through to the main menu.
    if (tag >= 101 && tag <= 200) return fileMenu;
    if (tag >= 201 && tag <= 300) return submenuOf(200);
    if (tag >= 301 && tag <= 400) return submenuOf(300);
    if (tag >= 801 && tag <= 900) return submenuOf(800);
    if (tag >= 901 && tag <= 1000) return appMenu;
    return mainMenu;
}

// This picks the index of the item with the smallest tag not below the given tag, so a new item
// can be inserted before it. For example, with tags 101, 105 and 110 and tag 107, the first two
// are skipped and index 2 is returned. The result is -1 for a null menu or when no tag is large
// enough.
int AppDelegate::getNearItemIndexWithMenu(platform::Menu* menu, int tag) {
    if (!menu) return -1;
    const auto items = menu->items();
    int found = -1;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        const int candidate = items[i]->tag();
        // The strict comparison keeps the first of several items that share the same nearest tag.
        if (candidate >= tag && (found < 0 || candidate < items[found]->tag())) found = i;
    }
    return found;
}

platform::MenuItem* AppDelegate::createNewMenuItemByTag(int tag, bool isSeparatorItem) {
    platform::Menu* menu = menuForTagGroup(tag);
    if (!menu) return nullptr;
    const int index = getNearItemIndexWithMenu(menu, tag);
    // With no item whose tag is at least the new one, insertItem receives a null neighbour.
    platform::MenuItem* before = index >= 0 ? menu->items()[index] : nullptr;
    return menu->insertItem(before, tag, isSeparatorItem);
}

// ---- run-time actions ----------------------------------------------------------------------

std::string AppDelegate::createNewSeletor(const std::string& name) {
    // The selector is the name itself, unchanged.
    return name;
}

AppDelegate::MenuAction AppDelegate::createNewIMPWithBlcok(MenuAction block) {
    return block;
}

bool AppDelegate::addNewClassMethod(const std::string& selector, MenuAction imp,
                                    const std::string&) {
    // An empty selector, an empty function, or a selector already registered is refused. The first
    // registration of a name stays in place. The third argument is not used.
    if (selector.empty() || !imp || actions_.count(selector)) return false;
    actions_.emplace(selector, std::move(imp));
    return true;
}

bool AppDelegate::addAction(const std::string& name, MenuAction action) {
    // The signature string goes only to the unused parameter of addNewClassMethod.
    return addNewClassMethod(createNewSeletor(name), createNewIMPWithBlcok(std::move(action)),
                             "v@:@");
}

// It returns false for a selector never registered; otherwise the action runs with the sender and
// true is returned.
bool AppDelegate::performAction(const std::string& selector, platform::MenuItem* sender) {
    const auto action = actions_.find(selector);
    if (action == actions_.end()) return false;
    action->second(sender);
    return true;
}

// ---- the menu's own items ------------------------------------------------------------------

void AppDelegate::performMenuAction(gtk::GtkMenuItemAdapter& item) {
    // An item given an action of its own (a page's callback) sends it to its target; one
    // given a run-time action sends that, instead of its tag's own action. The item is the
    // one chosen, never another found by the same tag.
    const int tag = item.tag();
    // Only one of three paths runs: the target action, else the run-time action name, else the
    // tag's standard action. An item whose action name is not registered is logged, and its
    // standard action is not run either.
    if (const auto& target = item.targetAction()) {
        // A copy: the target may replace or remove the item's action while it runs.
        const platform::MenuItem::TargetAction send = target;
        send(item);
    } else if (const std::string action = item.action(); !action.empty()) {
        if (!performAction(action, &item))
            log::error("menu item {} sends the unknown action {}", tag, action);
    } else if (item.standard()) {
        performStandardMenuAction(tag);
    }
    // Pages hear of every chosen item, with the callbacks they attached to it.
    context_.notifications->post(kMenuDidSendActionNotification,
                                 {{platform::kMenuItemKey,
                                   {{"tag", tag},
                                    {"title", item.title()},
                                    {platform::kActionCallbackListKey,
                                     item.associatedObject(platform::kActionCallbackListKey)}}}});
}

// The view is null when no window controller exists, so the editing, reload and page commands then
// do nothing.
void AppDelegate::performStandardMenuAction(int tag) {
    WebKitWebView* view = windowController ? windowController->webView() : nullptr;
    // Edit tags return here even without a view, so they never reach the switch below.
    if (const char* command = editingCommandOf(tag)) {
        if (view) webkit_web_view_execute_editing_command(view, command);
        return;
    }
    GApplication* app = g_application_get_default();
    GtkWindow* active = activeWindowOf(app);
    switch (tag) {
        case gtk::kTagQuit:
            if (app) g_application_quit(app);
            break;
        case gtk::kTagCloseWindow:
            if (active) gtk_window_close(active);
            break;
        // Hide and Minimize have the same effect: the active window is iconified.
        case gtk::kTagHide:
        case gtk::kTagMinimize:
            if (active) gtk_window_iconify(active);
            break;
        case gtk::kTagZoom:
            if (active) toggleMaximized(active);
            break;
        case gtk::kTagToggleFullScreen:
            // The XOR flips only the full-screen bit and keeps every other bit of the style mask.
            if (windowController)
                windowController->setStyleMask(windowController->styleMask() ^
                                               platform::kStyleFullScreen);
            break;
        case gtk::kTagReload:
            if (view) webkit_web_view_reload(view);
            break;
        case gtk::kTagMainWindow:
            openMainWindow();
            break;
        case gtk::kTagAbout:
            showAboutPanel();
            break;
        default:
            break;
    }
}

void AppDelegate::showAboutPanel() {
    Utils& utils = *context_.utils;
    // With no window controller the dialog has no parent. The property list passed to
    // gtk_show_about_dialog ends with nullptr.
    gtk_show_about_dialog(windowController ? windowController->window() : nullptr, "program-name",
                          utils.getAppName().c_str(), "version", utils.getAppVersion().c_str(),
                          nullptr);
}

}  // namespace oriole
