#include "platform/gtk/ContentView.h"

#include "core/GlibPtr.h"
#include "core/Log.h"
#include "core/Utils.h"

namespace oriole::gtk {
namespace {

// Transparent page areas show the theme's selection-highlight colour, as the web view draws
// no background of its own.
GdkRGBA highlightColour(GtkWidget* widget) {
    GdkRGBA colour{0.91, 0.91, 0.91, 1.0};
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    GdkRGBA themed;
    if (gtk_style_context_lookup_color(style, "theme_bg_color", &themed)) colour = themed;
    return colour;
}

}  // namespace

ContentView::ContentView() : box_(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)) {
    gtk_box_pack_end(GTK_BOX(box_), webView_.widget(), TRUE, TRUE, 0);
    awakeFromNib();
}

void ContentView::awakeFromNib() {
    WebKitWebView* view = webView_.view();
    GObjectPtr<WebKitSettings> settingsRef(webkit_settings_new());
    WebKitSettings* settings = settingsRef.get();
    try {
        webkit_settings_set_enable_html5_local_storage(settings, TRUE);
        webkit_settings_set_enable_html5_database(settings, TRUE);
        bool developerExtras = false;
        try {
            developerExtras = Utils::sharedInstance().getEnableDeveloperDebug();
        } catch (const std::exception&) {
            developerExtras = false;
        }
        webkit_settings_set_enable_developer_extras(settings, developerExtras);
        webkit_settings_set_enable_webgl(settings, TRUE);
        webkit_settings_set_enable_page_cache(settings, TRUE);
        webkit_settings_set_enable_javascript(settings, TRUE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
        webkit_settings_set_auto_load_images(settings, TRUE);
        webkit_settings_set_user_agent_with_application_details(settings, "Safari", nullptr);
    } catch (const std::exception& e) {
        log::error("system big error = {}", e.what());
    }
    webkit_web_view_set_settings(view, settings);

    GdkRGBA background = highlightColour(box_);
    webkit_web_view_set_background_color(view, &background);
}

void ContentView::setMenuBar(GtkWidget* menuBar) {
    if (menuBar_) gtk_container_remove(GTK_CONTAINER(box_), menuBar_);
    menuBar_ = menuBar;
    if (menuBar_) gtk_box_pack_start(GTK_BOX(box_), menuBar_, FALSE, FALSE, 0);
}

void ContentView::resizeWebView(GtkWindow* window, bool fullScreen) {
    // The box lays the web view out under the menu bar; a full-screen window gives the page
    // the whole height.
    if (menuBar_) gtk_widget_set_visible(menuBar_, !fullScreen);
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    GtkAllocation current;
    gtk_widget_get_allocation(webView_.widget(), &current);
    if (current.width != width) gtk_widget_queue_resize(webView_.widget());
    if (onResized) onResized(webView_.view());
}

}  // namespace oriole::gtk
