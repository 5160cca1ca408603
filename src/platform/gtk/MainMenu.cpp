/*
 * Builds the application's menu bar from GTK menu widgets and wraps each shell and item in an
 * adapter stored as object data on its widget, so an adapter is deleted together with its widget.
 * GtkMenuAdapter (per shell) and GtkMenuItemAdapter (per item) implement the platform menu
 * interfaces. Items created later, by index or by tag, connect to the same activation handler and
 * join the same accelerator group that MainMenu keeps in file-level statics, so only the latest
 * MainMenu's handler and group are in effect. The constructor lays out the standard menus with
 * their tags and shortcuts, and activating any connected item passes that item's adapter to the
 * handler.
 */
#include "platform/gtk/MainMenu.h"

#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"

#include <stdexcept>

namespace oriole::gtk {
namespace {

constexpr const char* kItemAdapterKey = "oriole-menu-item";
constexpr const char* kMenuAdapterKey = "oriole-menu";

// Destroy notify for the object data: it runs when the widget is finalized or when the data is
// replaced.
void deleteItemAdapter(gpointer p) {
    delete static_cast<GtkMenuItemAdapter*>(p);
}
void deleteMenuAdapter(gpointer p) {
    delete static_cast<GtkMenuAdapter*>(p);
}

GtkMenuAdapter* menuAdapterFor(GtkWidget* shell) {
    return GtkMenuAdapter::of(shell);
}

// The one main menu's action handler: items made later (by tag) report through it too.
MainMenu::ActionHandler& actionHandler() {
    // Set by the MainMenu constructor and emptied by its destructor; while it is empty,
    // activations are ignored.
    static MainMenu::ActionHandler handler;
    return handler;
}

// The one main menu's accelerator group, which the key equivalents of items made later join.
GtkAccelGroup*& sharedAccelGroup() {
    // Null until a MainMenu exists. setKeyEquivalent leaves items without an accelerator while it
    // is null, and createSubmenu skips the group.
    static GtkAccelGroup* group = nullptr;
    return group;
}

// A page may give an item megabytes of title, which GTK would take seconds to lay out (and
// which would widen the menu bar past any screen): the label shows its beginning.
constexpr glong kMaxShownTitle = 200;

// Counts characters, not bytes, and cuts on a character boundary. Example: a 250-character title
// shows its first 200 characters plus "…", 201 in all.
std::string shownTitle(const std::string& title) {
    if (g_utf8_strlen(title.c_str(), -1) <= kMaxShownTitle) return title;
    const char* end = g_utf8_offset_to_pointer(title.c_str(), kMaxShownTitle);
    return std::string(title.c_str(), end) + "\u2026";
}

// Only the list is freed; the widgets stay owned by the shell.
std::vector<GtkWidget*> childrenOf(GtkMenuShell* shell) {
    std::vector<GtkWidget*> children;
    GListPtr list(gtk_container_get_children(GTK_CONTAINER(shell)));
    for (GList* l = list.get(); l; l = l->next) children.push_back(GTK_WIDGET(l->data));
    return children;
}

// Key-equivalent flags as GTK modifiers: command and control are Control, option is Alt.
GdkModifierType gdkModifiers(unsigned long mask) {
    // Example: command|shift gives Control|Shift. Command and control together still give just
    // Control.
    guint mods = 0;
    if (mask & (platform::kModifierCommand | platform::kModifierControl)) mods |= GDK_CONTROL_MASK;
    if (mask & platform::kModifierOption) mods |= GDK_MOD1_MASK;
    if (mask & platform::kModifierShift) mods |= GDK_SHIFT_MASK;
    if (mask & platform::kModifierCapsLock) mods |= GDK_LOCK_MASK;
    return GdkModifierType(mods);
}

// Widgets without an adapter are ignored. An exception from the handler is logged, because it must
// not pass through the GTK signal emission.
void onItemActivated(GtkMenuItem* widget, gpointer) {
    auto* adapter = GtkMenuItemAdapter::from(GTK_WIDGET(widget));
    if (!adapter || !actionHandler()) return;
    try {
        actionHandler()(*adapter);
    } catch (const std::exception& e) {
        log::error("menu action {} failed: {}", adapter->tag(), e.what());
    }
}

}  // namespace

// Creates the shell's adapter on first request and returns the same one afterwards. The shell owns
// it through the destroy notify.
GtkMenuAdapter* GtkMenuAdapter::of(GtkWidget* shell) {
    auto* adapter =
        static_cast<GtkMenuAdapter*>(g_object_get_data(G_OBJECT(shell), kMenuAdapterKey));
    if (!adapter) {
        adapter = new GtkMenuAdapter(GTK_MENU_SHELL(shell));
        g_object_set_data_full(G_OBJECT(shell), kMenuAdapterKey, adapter, deleteMenuAdapter);
    }
    return adapter;
}

// Lists only children with a tagged adapter. Children without an adapter, and untagged ones such
// as standard separators, are left out.
std::vector<platform::MenuItem*> GtkMenuAdapter::items() const {
    std::vector<platform::MenuItem*> result;
    for (GtkWidget* child : childrenOf(shell_))
        if (auto* adapter = GtkMenuItemAdapter::from(child); adapter && !adapter->untagged())
            result.push_back(adapter);
    return result;
}

// Lists every menu-item child, separators included, and attaches an untagged adapter to any item
// that lacks one, so every child gets an adapter.
std::vector<platform::MenuItem*> GtkMenuAdapter::entries() const {
    std::vector<platform::MenuItem*> result;
    for (GtkWidget* child : childrenOf(shell_)) {
        if (!GTK_IS_MENU_ITEM(child)) continue;
        auto* adapter = GtkMenuItemAdapter::from(child);
        if (!adapter) adapter = GtkMenuItemAdapter::attach(GTK_MENU_ITEM(child), 0, false, true);
        result.push_back(adapter);
    }
    return result;
}

// The menu bar is not a GtkMenu, so it has no supermenu. A submenu has one once it is attached to
// an item.
bool GtkMenuAdapter::hasSupermenu() const {
    return GTK_IS_MENU(shell_) && gtk_menu_get_attach_widget(GTK_MENU(shell_)) != nullptr;
}

// Valid positions run from 0 to the entry count. Example: with 3 entries, index 3 appends and
// index 4 throws std::out_of_range.
platform::MenuItem* GtkMenuAdapter::insertTitledItem(const std::string& title, long index) {
    const auto count = static_cast<long>(entries().size());
    if (index < 0 || index > count)
        throw std::out_of_range("index " + std::to_string(index) + " is beyond the menu's " +
                                std::to_string(count) + " items");
    // The label is empty here because setTitle sets it next, turning underline parsing off and
    // keeping any long title.
    GtkWidget* widget = gtk_menu_item_new_with_label("");
    auto* adapter = GtkMenuItemAdapter::attach(GTK_MENU_ITEM(widget), 0, false);
    adapter->setTitle(title);
    MainMenu::connectActivation(widget);
    gtk_menu_shell_insert(shell_, widget, static_cast<gint>(index));
    gtk_widget_show(widget);
    return adapter;
}

platform::MenuItem* GtkMenuAdapter::addSeparatorItem() {
    GtkWidget* widget = gtk_separator_menu_item_new();
    auto* adapter = GtkMenuItemAdapter::attach(GTK_MENU_ITEM(widget), 0, false);
    gtk_menu_shell_append(shell_, widget);
    gtk_widget_show(widget);
    return adapter;
}

// The item must be a direct child of this shell. After the removal the `item` pointer must not be
// used.
void GtkMenuAdapter::removeItem(platform::MenuItem* item) {
    auto* adapter = dynamic_cast<GtkMenuItemAdapter*>(item);
    GtkWidget* widget = adapter ? GTK_WIDGET(adapter->widget()) : nullptr;
    if (!widget || gtk_widget_get_parent(widget) != GTK_WIDGET(shell_))
        throw std::invalid_argument("the item is not in this menu");
    // Without another reference the item goes now, and its adapter with it.
    gtk_container_remove(GTK_CONTAINER(shell_), widget);
}

// A tagged item with a placeholder label ("-") unless it is a separator. If `before` is null or
// not a child of this shell, the item is appended (position -1).
platform::MenuItem* GtkMenuAdapter::insertItem(platform::MenuItem* before, int tag,
                                               bool separator) {
    GtkWidget* widget =
        separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label("-");
    auto* adapter = GtkMenuItemAdapter::attach(GTK_MENU_ITEM(widget), tag, false);
    MainMenu::connectActivation(widget);
    int position = -1;
    if (auto* anchor = dynamic_cast<GtkMenuItemAdapter*>(before)) {
        GListPtr children(gtk_container_get_children(GTK_CONTAINER(shell_)));
        const int index = g_list_index(children.get(), anchor->widget());
        if (index >= 0) position = index;
    }
    gtk_menu_shell_insert(shell_, widget, position);
    gtk_widget_show(widget);
    return adapter;
}

// Attaching to an item that already has an adapter replaces it, and the earlier one is deleted
// through its destroy notify.
GtkMenuItemAdapter* GtkMenuItemAdapter::attach(GtkMenuItem* item, int tag, bool standard,
                                               bool untagged) {
    auto* adapter = new GtkMenuItemAdapter(item, tag, standard, untagged);
    g_object_set_data_full(G_OBJECT(item), kItemAdapterKey, adapter, deleteItemAdapter);
    return adapter;
}

GtkMenuItemAdapter* GtkMenuItemAdapter::from(GtkWidget* widget) {
    if (!GTK_IS_MENU_ITEM(widget)) return nullptr;
    return static_cast<GtkMenuItemAdapter*>(g_object_get_data(G_OBJECT(widget), kItemAdapterKey));
}

// longTitle_ holds the full text whenever the label shows a shortened form, and for separators,
// which have no label.
std::string GtkMenuItemAdapter::title() const {
    if (longTitle_) return *longTitle_;
    if (isSeparator()) return "";
    const char* label = gtk_menu_item_get_label(item_);
    return label ? label : "";
}

// Example: a 300-character title is stored whole in longTitle_ while the label shows 200
// characters and "…". Underline parsing is off, so "_" appears literally.
void GtkMenuItemAdapter::setTitle(const std::string& title) {
    const std::string shown = shownTitle(title);
    longTitle_.reset();
    if (shown != title || isSeparator()) longTitle_ = title;
    if (isSeparator()) return;  // a separator draws no label
    gtk_menu_item_set_use_underline(item_, FALSE);
    gtk_menu_item_set_label(item_, shown.c_str());
}

// A non-empty action also calls clearTargetAction. An empty one is only stored.
void GtkMenuItemAdapter::setAction(const std::string& action) {
    action_ = action;
    if (!action.empty()) clearTargetAction();
}

bool GtkMenuItemAdapter::isSeparator() const {
    return GTK_IS_SEPARATOR_MENU_ITEM(item_);
}

platform::Menu* GtkMenuItemAdapter::menu() const {
    GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(item_));
    return parent && GTK_IS_MENU_SHELL(parent) ? menuAdapterFor(parent) : nullptr;
}

// The new menu joins the shared accelerator group so that its items' key equivalents work. Any
// earlier submenu of this item is replaced.
platform::Menu* GtkMenuItemAdapter::createSubmenu(const std::string& title) {
    GtkWidget* menu = gtk_menu_new();
    if (GtkAccelGroup* group = sharedAccelGroup()) gtk_menu_set_accel_group(GTK_MENU(menu), group);
    gtk_menu_item_set_submenu(item_, menu);
    auto* adapter = menuAdapterFor(menu);
    adapter->setTitle(title);
    return adapter;
}

// Key and mask are stored even when no accelerator results. The old accelerator is removed first,
// and only the first character of `key` is used. Example: "K" with command gives k with
// Control|Shift.
void GtkMenuItemAdapter::setKeyEquivalent(const std::string& key, unsigned long modifierMask) {
    key_ = key;
    modifierMask_ = modifierMask;
    GtkAccelGroup* group = sharedAccelGroup();
    if (accelKey_ != 0 && group)
        gtk_widget_remove_accelerator(GTK_WIDGET(item_), group, accelKey_, accelMods_);
    accelKey_ = 0;
    accelMods_ = GdkModifierType(0);
    if (key.empty() || !group || !g_utf8_validate(key.c_str(), -1, nullptr)) return;
    const gunichar character = g_utf8_get_char(key.c_str());
    guint keyval = gdk_unicode_to_keyval(character);
    GdkModifierType mods = gdkModifiers(modifierMask);
    // An upper-case key is the shifted key: "K" is Shift+k.
    if (gdk_keyval_is_upper(keyval) && !gdk_keyval_is_lower(keyval)) {
        keyval = gdk_keyval_to_lower(keyval);
        mods = GdkModifierType(mods | GDK_SHIFT_MASK);
    }
    // An unusable combination leaves accelKey_ at 0, so accelerator() reports none.
    if (character == 0 || !gtk_accelerator_valid(keyval, mods)) {
        log::info("menu item key equivalent {} has no keyboard accelerator", key);
        return;
    }
    gtk_widget_add_accelerator(GTK_WIDGET(item_), "activate", group, keyval, mods,
                               GTK_ACCEL_VISIBLE);
    accelKey_ = keyval;
    accelMods_ = mods;
}

// Gives the text in gtk_accelerator_parse form, e.g. Control+Shift with k gives
// "<Control><Shift>k". It reflects only what setKeyEquivalent set; shortcuts added by addItem
// leave accelKey_ at 0.
std::string GtkMenuItemAdapter::accelerator() const {
    if (accelKey_ == 0) return "";
    std::string text;
    if (accelMods_ & GDK_CONTROL_MASK) text += "<Control>";
    if (accelMods_ & GDK_MOD1_MASK) text += "<Alt>";
    if (accelMods_ & GDK_SHIFT_MASK) text += "<Shift>";
    if (accelMods_ & GDK_LOCK_MASK) text += "<Lock>";
    const char* name = gdk_keyval_name(accelKey_);
    return text + (name ? name : "");
}

bool GtkMenuItemAdapter::isEnabled() const {
    return gtk_widget_get_sensitive(GTK_WIDGET(item_));
}

void GtkMenuItemAdapter::setEnabled(bool enabled) {
    gtk_widget_set_sensitive(GTK_WIDGET(item_), enabled);
}

bool GtkMenuItemAdapter::isHidden() const {
    return !gtk_widget_get_visible(GTK_WIDGET(item_));
}

// no-show-all is set on every call, unhiding included, so a later show_all no longer shows or
// hides this item.
void GtkMenuItemAdapter::setHidden(bool hidden) {
    // no-show-all keeps a later gtk_widget_show_all() from bringing a hidden item back.
    gtk_widget_set_no_show_all(GTK_WIDGET(item_), TRUE);
    gtk_widget_set_visible(GTK_WIDGET(item_), !hidden);
}

platform::Menu* GtkMenuItemAdapter::submenu() const {
    GtkWidget* menu = gtk_menu_item_get_submenu(item_);
    return menu ? menuAdapterFor(menu) : nullptr;
}

void MainMenu::connectActivation(GtkWidget* item) {
    g_signal_connect(item, "activate", G_CALLBACK(onItemActivated), nullptr);
}

// Publishes this menu's handler and accelerator group to the file-level statics before building
// anything, so the standard items get both. The sunk reference makes menuBarRef_ the bar's owner.
MainMenu::MainMenu(const std::string& appName, ActionHandler onAction)
    : onAction_(std::move(onAction)) {
    actionHandler() = onAction_;
    menuBarRef_.reset(GTK_WIDGET(g_object_ref_sink(gtk_menu_bar_new())));
    menuBar_ = menuBarRef_.get();
    accelGroupRef_.reset(gtk_accel_group_new());
    accelGroup_ = accelGroupRef_.get();
    sharedAccelGroup() = accelGroup_;
    mainMenu_ = menuAdapterFor(menuBar_);

    GtkWidget* app = addSubmenu(kTagAppMenu, appName, &menuItemApp_);
    appMenu_ = menuAdapterFor(app);
    addItem(app, kTagAbout, "About " + appName);
    addSeparator(app);
    addItem(app, kTagHide, "Hide " + appName, "<Control>h");
    addSeparator(app);
    addItem(app, kTagQuit, "Quit " + appName, "<Control>q");

    GtkWidget* file = addSubmenu(kTagFileMenu, "File", &menuItemFile_);
    fileMenu_ = menuAdapterFor(file);
    addItem(file, kTagCloseWindow, "Close Window", "<Control>w");

    GtkWidget* edit = addSubmenu(kTagEditMenu, "Edit", nullptr);
    addItem(edit, kTagUndo, "Undo", "<Control>z");
    addItem(edit, kTagRedo, "Redo", "<Control><Shift>z");
    addSeparator(edit);
    addItem(edit, kTagCut, "Cut", "<Control>x");
    addItem(edit, kTagCopy, "Copy", "<Control>c");
    addItem(edit, kTagPaste, "Paste", "<Control>v");
    addItem(edit, kTagSelectAll, "Select All", "<Control>a");

    GtkWidget* view = addSubmenu(kTagViewMenu, "View", nullptr);
    addItem(view, kTagReload, "Reload", "<Control>r");
    addItem(view, kTagToggleFullScreen, "Toggle Full Screen", "F11");

    GtkWidget* window = addSubmenu(kTagWindowMenu, "Window", nullptr);
    addItem(window, kTagMinimize, "Minimize", "<Control>m");
    addItem(window, kTagZoom, "Zoom");
    addSeparator(window);
    mainWindowMenuItem_ = addItem(window, kTagMainWindow, appName);

    GtkWidget* help = addSubmenu(kTagHelpMenu, "Help", nullptr);
    addItem(help, kTagHelp, appName + " Help");

    // Extra references keep these three items, and with them their adapters, alive even if a page
    // removes them from their menus, so the member pointers stay valid.
    for (GtkMenuItemAdapter* item : {menuItemApp_, menuItemFile_, mainWindowMenuItem_})
        kept_.emplace_back(GTK_WIDGET(g_object_ref(item->widget())));
}

// The shared group is reset only while it is still this menu's, in case a later MainMenu replaced
// it. Destroying the bar tears down its items and menus.
MainMenu::~MainMenu() {
    actionHandler() = nullptr;
    if (sharedAccelGroup() == accelGroup_) sharedAccelGroup() = nullptr;
    gtk_widget_destroy(menuBar_);
}

// Returns the submenu widget, not the item. `owner`, when given, receives the item's adapter.
GtkWidget* MainMenu::addSubmenu(int tag, const std::string& title, GtkMenuItemAdapter** owner) {
    GtkWidget* item = gtk_menu_item_new_with_label(title.c_str());
    auto* adapter = GtkMenuItemAdapter::attach(GTK_MENU_ITEM(item), tag, true);
    if (owner) *owner = adapter;
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accelGroup_);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    menuAdapterFor(menu)->setTitle(title);
    gtk_menu_shell_append(GTK_MENU_SHELL(menuBar_), item);
    return menu;
}

// The accelerator text is parsed by GTK, e.g. "<Control><Shift>z". It is added to the widget
// directly and not recorded in the adapter.
GtkMenuItemAdapter* MainMenu::addItem(GtkWidget* menu, int tag, const std::string& title,
                                      const char* accelerator) {
    GtkWidget* item = gtk_menu_item_new_with_label(title.c_str());
    auto* adapter = GtkMenuItemAdapter::attach(GTK_MENU_ITEM(item), tag, true);
    if (accelerator) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(accelerator, &key, &mods);
        gtk_widget_add_accelerator(item, "activate", accelGroup_, key, mods, GTK_ACCEL_VISIBLE);
    }
    connectActivation(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return adapter;
}

void MainMenu::addSeparator(GtkWidget* menu) {
    GtkWidget* separator = gtk_separator_menu_item_new();
    // Standard and untagged, so items() skips it while entries() includes it.
    GtkMenuItemAdapter::attach(GTK_MENU_ITEM(separator), 0, true, true);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), separator);
}

}  // namespace oriole::gtk
