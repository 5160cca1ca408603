#include "platform/gtk/MainMenu.h"

#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"

namespace oriole::gtk {
namespace {

constexpr const char* kItemAdapterKey = "oriole-menu-item";
constexpr const char* kMenuAdapterKey = "oriole-menu";

void deleteItemAdapter(gpointer p) {
    delete static_cast<GtkMenuItemAdapter*>(p);
}
void deleteMenuAdapter(gpointer p) {
    delete static_cast<GtkMenuAdapter*>(p);
}

GtkMenuAdapter* menuAdapterFor(GtkWidget* shell) {
    auto* adapter =
        static_cast<GtkMenuAdapter*>(g_object_get_data(G_OBJECT(shell), kMenuAdapterKey));
    if (!adapter) {
        adapter = new GtkMenuAdapter(GTK_MENU_SHELL(shell));
        g_object_set_data_full(G_OBJECT(shell), kMenuAdapterKey, adapter, deleteMenuAdapter);
    }
    return adapter;
}

// The one main menu's action handler: items made later (by tag) report through it too.
MainMenu::ActionHandler& actionHandler() {
    static MainMenu::ActionHandler handler;
    return handler;
}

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

std::vector<platform::MenuItem*> GtkMenuAdapter::items() const {
    std::vector<platform::MenuItem*> result;
    GListPtr children(gtk_container_get_children(GTK_CONTAINER(shell_)));
    for (GList* l = children.get(); l; l = l->next)
        if (auto* adapter = GtkMenuItemAdapter::from(GTK_WIDGET(l->data)))
            result.push_back(adapter);
    return result;
}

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

GtkMenuItemAdapter* GtkMenuItemAdapter::attach(GtkMenuItem* item, int tag, bool standard) {
    auto* adapter = new GtkMenuItemAdapter(item, tag, standard);
    g_object_set_data_full(G_OBJECT(item), kItemAdapterKey, adapter, deleteItemAdapter);
    return adapter;
}

GtkMenuItemAdapter* GtkMenuItemAdapter::from(GtkWidget* widget) {
    if (!GTK_IS_MENU_ITEM(widget)) return nullptr;
    return static_cast<GtkMenuItemAdapter*>(g_object_get_data(G_OBJECT(widget), kItemAdapterKey));
}

std::string GtkMenuItemAdapter::title() const {
    const char* label = gtk_menu_item_get_label(item_);
    return label ? label : "";
}

void GtkMenuItemAdapter::setTitle(const std::string& title) {
    gtk_menu_item_set_use_underline(item_, FALSE);
    gtk_menu_item_set_label(item_, title.c_str());
}

bool GtkMenuItemAdapter::isHidden() const {
    return !gtk_widget_get_visible(GTK_WIDGET(item_));
}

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

MainMenu::MainMenu(const std::string& appName, ActionHandler onAction)
    : onAction_(std::move(onAction)) {
    actionHandler() = onAction_;
    menuBarRef_.reset(GTK_WIDGET(g_object_ref_sink(gtk_menu_bar_new())));
    menuBar_ = menuBarRef_.get();
    accelGroupRef_.reset(gtk_accel_group_new());
    accelGroup_ = accelGroupRef_.get();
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
}

MainMenu::~MainMenu() {
    actionHandler() = nullptr;
    gtk_widget_destroy(menuBar_);
}

GtkWidget* MainMenu::addSubmenu(int tag, const std::string& title, GtkMenuItemAdapter** owner) {
    GtkWidget* item = gtk_menu_item_new_with_label(title.c_str());
    auto* adapter = GtkMenuItemAdapter::attach(GTK_MENU_ITEM(item), tag, true);
    if (owner) *owner = adapter;
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accelGroup_);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(menuBar_), item);
    return menu;
}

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
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
}

}  // namespace oriole::gtk
