// The window's content: the main menu bar (main window only) above the web view, which it
// configures and keeps sized to the window.
#pragma once

#include "platform/gtk/MainWebView.h"

#include <gtk/gtk.h>

#include <functional>

namespace oriole::gtk {

class ContentView {
  public:
    ContentView();
    ContentView(const ContentView&) = delete;
    ContentView& operator=(const ContentView&) = delete;

    /// Web engine configuration of the web view (settings, storage, user agent, background).
    void awakeFromNib();
    /// Puts the menu bar above the web view.
    void setMenuBar(GtkWidget* menuBar);
    GtkWidget* menuBar() const { return menuBar_; }

    /// Brings the web view to the window's frame minus the title-bar allowance.
    void resizeWebView(GtkWindow* window, bool fullScreen);
    void windowResized(GtkWindow* window, bool fullScreen) { resizeWebView(window, fullScreen); }

    /// Called after every resize notification; the script-evaluation layer dispatches the
    /// page's "orientationchange" event here.
    std::function<void(WebKitWebView*)> onResized;

    GtkWidget* widget() const { return box_; }
    MainWebView& webView() { return webView_; }

  private:
    GtkWidget* box_;
    GtkWidget* menuBar_ = nullptr;
    MainWebView webView_;
};

}  // namespace oriole::gtk
