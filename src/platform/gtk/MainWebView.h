// The main web view: a WebKitWebView in the shared web context, and the drag destination that
// hands dropped files (else URLs) to its drop delegate instead of the engine.
#pragma once

#include "core/runtime/GlibPtr.h"
#include "platform/WebViewHost.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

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

    /// The drop's items from the data of the target asked for: the paths of file URIs, else
    /// the URL texts. Empty when the data holds neither.
    static std::vector<std::string> droppedItems(GtkSelectionData* data);

  private:
    void registerForDraggedTypes();
    GdkDragAction draggingEntered(GdkDragContext* context);
    GdkDragAction draggingUpdated(GdkDragContext* context);
    bool performDragOperation(GdkDragContext* context, guint time);
    void receiveDroppedData(GdkDragContext* context, GtkSelectionData* data, guint time);
    bool isOwnDrag(GdkDragContext* context) const;

    static gboolean onDragMotion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
    static void onDragLeave(GtkWidget*, GdkDragContext*, guint, gpointer);
    static gboolean onDragDrop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
    static void onDragDataReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*,
                                   guint, guint, gpointer);

    WebKitWebView* view_;  // floating until packed; then owned by its container
    bool dragInside_ = false;
    std::vector<SignalConnection> dragSignals_;
};

}  // namespace oriole::gtk
