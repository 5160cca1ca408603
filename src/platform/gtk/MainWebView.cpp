#include "platform/gtk/MainWebView.h"

#include "platform/gtk/WebEngine.h"

namespace oriole::gtk {

MainWebView::MainWebView(WebKitWebView* related)
    : view_(related ? WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(related))
                    : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                   WebEngine::context(), nullptr))) {}

}  // namespace oriole::gtk
