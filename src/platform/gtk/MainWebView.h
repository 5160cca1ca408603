// The main web view: a WebKitWebView in the shared web context.
#pragma once

#include "platform/WebViewHost.h"

#include <webkit2/webkit2.h>

#include <memory>

namespace oriole::gtk {

class MainWebView {
  public:
    /// `related` shares its web process with the new view (pages opened by window.open).
    explicit MainWebView(WebKitWebView* related = nullptr);
    MainWebView(const MainWebView&) = delete;
    MainWebView& operator=(const MainWebView&) = delete;

    WebKitWebView* view() const { return view_; }
    GtkWidget* widget() const { return GTK_WIDGET(view_); }

    /// Receives the files dropped on this view (the page's window bridge object).
    std::weak_ptr<platform::DropDelegate> exDelegate;

  private:
    WebKitWebView* view_;  // floating until packed; then owned by its container
};

}  // namespace oriole::gtk
