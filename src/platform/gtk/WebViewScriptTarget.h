// A WebKitWebView as a script target; evaluation after the view is gone does nothing.
#pragma once

#include "core/script/ScriptTarget.h"

#include <webkit2/webkit2.h>

namespace oriole::gtk {

class WebViewScriptTarget : public ScriptTarget {
  public:
    explicit WebViewScriptTarget(WebKitWebView* view);
    ~WebViewScriptTarget() override;
    WebViewScriptTarget(const WebViewScriptTarget&) = delete;
    WebViewScriptTarget& operator=(const WebViewScriptTarget&) = delete;

    void evaluateScript(const std::string& script) override;
    void callNamed(const std::string& name, const std::string& argumentJson) override;
    WebKitWebView* view() const { return view_; }

  private:
    static void forget(gpointer self, GObject*);
    WebKitWebView* view_;
};

}  // namespace oriole::gtk
