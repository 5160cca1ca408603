// The main web view: a WebKitWebView in the shared web context.
#pragma once

#include <webkit2/webkit2.h>

namespace oriole::gtk {

class MainWebView {
  public:
    /// `related` shares its web process with the new view (pages opened by window.open).
    explicit MainWebView(WebKitWebView* related = nullptr);
    MainWebView(const MainWebView&) = delete;
    MainWebView& operator=(const MainWebView&) = delete;

    WebKitWebView* view() const { return view_; }
    GtkWidget* widget() const { return GTK_WIDGET(view_); }

  private:
    WebKitWebView* view_;  // floating until packed; then owned by its container
};

}  // namespace oriole::gtk
