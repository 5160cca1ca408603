#include "platform/gtk/MainWebView.h"

#include "platform/gtk/WebEngine.h"

namespace oriole::gtk {

MainWebView::MainWebView()
    : view_(WEBKIT_WEB_VIEW(
          g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", WebEngine::context(), nullptr))) {}

}  // namespace oriole::gtk
