#include "platform/gtk/MainWebView.h"

#include "core/runtime/Log.h"
#include "core/runtime/MainQueue.h"
#include "platform/gtk/WebEngine.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace oriole::gtk {
namespace {

// The dragged types the view registers for, in the shell's order (file names, TIFF, RTF,
// tabular text, colour, HTML, URL, PDF, PostScript, vCard, string), as the selection targets
// that carry them on X11. Font, ruler, RTFD, multiple text selection and ink text have no
// target here.
constexpr const char* kDraggedTypeTargets[] = {
    "text/uri-list",
    "image/tiff",
    "text/rtf",
    "text/tab-separated-values",
    "application/x-color",
    "text/html",
    "_NETSCAPE_URL",
    "application/pdf",
    "application/postscript",
    "text/vcard",
    "UTF8_STRING",
    "text/plain;charset=utf-8",
    "text/plain",
    "STRING",
};

// File names and URLs: the targets a drop is taken from, in order of preference.
constexpr const char* kFileNamesTarget = "text/uri-list";
constexpr const char* kURLTarget = "_NETSCAPE_URL";

GdkAtom offeredTarget(GdkDragContext* context, const char* name) {
    const GdkAtom wanted = gdk_atom_intern_static_string(name);
    for (GList* l = gdk_drag_context_list_targets(context); l; l = l->next)
        if (GDK_POINTER_TO_ATOM(l->data) == wanted) return wanted;
    return GDK_NONE;
}

GdkAtom fileNamesOrURLTarget(GdkDragContext* context) {
    if (GdkAtom target = offeredTarget(context, kFileNamesTarget); target != GDK_NONE)
        return target;
    return offeredTarget(context, kURLTarget);
}

}  // namespace

MainWebView::MainWebView(WebKitWebView* related)
    : view_(related ? WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(related))
                    : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                   WebEngine::context(), nullptr))) {
    registerForDraggedTypes();
}

// The view's own handlers run before the engine's: they answer every drag and stop the
// signal, so the engine never handles a drop (it would load a dropped file in place of the
// application's page).
void MainWebView::registerForDraggedTypes() {
    std::vector<GtkTargetEntry> entries;
    for (const char* target : kDraggedTypeTargets)
        entries.push_back({const_cast<gchar*>(target), 0, 0});
    gtk_drag_dest_set(widget(), static_cast<GtkDestDefaults>(0), entries.data(),
                      static_cast<gint>(entries.size()),
                      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
    dragSignals_.push_back(connectSignal(view_, "drag-motion", G_CALLBACK(onDragMotion), this));
    dragSignals_.push_back(connectSignal(view_, "drag-leave", G_CALLBACK(onDragLeave), this));
    dragSignals_.push_back(connectSignal(view_, "drag-drop", G_CALLBACK(onDragDrop), this));
    dragSignals_.push_back(
        connectSignal(view_, "drag-data-received", G_CALLBACK(onDragDataReceived), this));
}

bool MainWebView::isOwnDrag(GdkDragContext* context) const {
    return gtk_drag_get_source_widget(context) == widget();
}

GdkDragAction MainWebView::draggingEntered(GdkDragContext* context) {
    log::info("[MainWebView draggingEntered:]");
    try {
        if (fileNamesOrURLTarget(context) == GDK_NONE) return static_cast<GdkDragAction>(0);
        return gdk_drag_context_get_actions(context) == GDK_ACTION_LINK ? GDK_ACTION_LINK
                                                                        : GDK_ACTION_COPY;
    } catch (const std::exception& e) {
        log::error("error = {}", e.what());
        return static_cast<GdkDragAction>(0);
    }
}

GdkDragAction MainWebView::draggingUpdated(GdkDragContext* context) {
    return isOwnDrag(context) ? static_cast<GdkDragAction>(0) : GDK_ACTION_COPY;
}

bool MainWebView::performDragOperation(GdkDragContext* context, guint time) {
    if (isOwnDrag(context)) return false;
    const GdkAtom target = fileNamesOrURLTarget(context);
    if (target == GDK_NONE) return false;
    // The items arrive in drag-data-received, which finishes the drop.
    gtk_drag_get_data(widget(), context, target, time);
    return true;
}

std::vector<std::string> MainWebView::droppedItems(GtkSelectionData* data) {
    std::vector<std::string> paths, urls;
    GCharPtr targetName(gdk_atom_name(gtk_selection_data_get_target(data)));
    if (targetName && std::string(targetName.get()) == kFileNamesTarget) {
        GStrvPtr uris(gtk_selection_data_get_uris(data));
        for (gchar** uri = uris.get(); uri && *uri; ++uri) {
            GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
            if (path)
                paths.emplace_back(path.get());
            else
                urls.emplace_back(*uri);
        }
    } else {
        // _NETSCAPE_URL: the URL, then its title on the next line.
        GCharPtr text(reinterpret_cast<gchar*>(gtk_selection_data_get_text(data)));
        if (!text) {
            const guchar* raw = gtk_selection_data_get_data(data);
            const gint length = gtk_selection_data_get_length(data);
            if (raw && length > 0)
                text.reset(g_strndup(reinterpret_cast<const gchar*>(raw), length));
        }
        if (text) {
            std::string url = text.get();
            url = url.substr(0, url.find_first_of("\r\n"));
            if (!url.empty()) urls.push_back(url);
        }
    }
    return paths.empty() ? urls : paths;
}

void MainWebView::receiveDroppedData(GdkDragContext* context, GtkSelectionData* data, guint time) {
    const std::vector<std::string> items = droppedItems(data);
    if (items.empty()) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        return;
    }
    log::debug("drop delivered: {}", nlohmann::json(items).dump());
    gtk_drag_finish(context, TRUE, FALSE, time);
    gtk_widget_queue_draw(widget());
    // The drop is finished first: what the items lead to (a modal alert when none is taken)
    // must not hold the program the drag came from.
    runOnMain([delegate = exDelegate, items] {
        if (auto receiver = delegate.lock()) receiver->dragDropViewFileList(items);
    });
}

// ---- signal handlers (no exception leaves them) ---------------------------------------------

gboolean MainWebView::onDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                                   gpointer self) {
    auto* view = static_cast<MainWebView*>(self);
    const bool entering = !view->dragInside_;
    view->dragInside_ = true;
    const GdkDragAction action =
        entering ? view->draggingEntered(context) : view->draggingUpdated(context);
    gdk_drag_status(context, action, time);
    return TRUE;
}

void MainWebView::onDragLeave(GtkWidget* widget, GdkDragContext*, guint, gpointer self) {
    static_cast<MainWebView*>(self)->dragInside_ = false;
    g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean MainWebView::onDragDrop(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                                 gpointer self) {
    auto* view = static_cast<MainWebView*>(self);
    view->dragInside_ = false;
    if (!view->performDragOperation(context, time)) gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
}

void MainWebView::onDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                     GtkSelectionData* data, guint, guint time, gpointer self) {
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    try {
        static_cast<MainWebView*>(self)->receiveDroppedData(context, data, time);
    } catch (const std::exception& e) {
        log::error("error = {}", e.what());
        gtk_drag_finish(context, FALSE, FALSE, time);
    }
}

}  // namespace oriole::gtk
