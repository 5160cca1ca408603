/*
 * Keeps the application's own entries in GTK's default recent manager. An entry counts as the
 * application's when the manager lists the application name (g_get_application_name, else the
 * program name) among the entry's registered applications; contains and clear consider only such
 * entries, and add registers under that name. add also records each URI in a set that lasts for
 * the whole run. ChooserRecentGuard snapshots every URI in the list when it is constructed.
 * forgetNewlyEntered then removes the chosen files that were absent from that snapshot, keeps
 * removing them on each "changed" signal for five seconds, and spares any URI that add entered.
 */
#include "platform/gtk/GtkRecentDocuments.h"

#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"

#include <gtk/gtk.h>

#include <memory>

namespace oriole::gtk {
namespace {

// Each GtkRecentInfo from lookup or get_items carries a reference; wrapping it makes sure each one
// is released once, even on skipped iterations.
struct RecentInfoUnref {
    void operator()(GtkRecentInfo* info) const { gtk_recent_info_unref(info); }
};
using RecentInfoPtr = std::unique_ptr<GtkRecentInfo, RecentInfoUnref>;

// The name the manager registers this application's entries under.
const char* applicationName() {
    // The program name serves when no application name was set, so entries still get a name as
    // long as either is known.
    const char* name = g_get_application_name();
    return name ? name : g_get_prgname();
}

// What the application itself entered in this run: a chooser's late entry of the same item
// is then the application's and stays.
std::set<std::string>& enteredByApplication() {
    // Lives for the whole process and only grows: clear() does not empty it, so a URI once added
    // stays protected from the chooser cleanup.
    static std::set<std::string> uris;
    return uris;
}

// With no name known at all, nothing counts as the application's own.
bool isOwnEntry(GtkRecentInfo* info) {
    const char* name = applicationName();
    return name && gtk_recent_info_has_application(info, name);
}

}  // namespace

bool GtkRecentDocuments::contains(const std::string& uri) {
    // The lookup gives null for an unknown URI; its error is ignored.
    RecentInfoPtr info(
        gtk_recent_manager_lookup_item(gtk_recent_manager_get_default(), uri.c_str(), nullptr));
    // An entry that only other applications registered reads as absent.
    return info && isOwnEntry(info.get());
}

// Registers `uri` immediately under the application name and its exec line ("<prgname> %u", or
// "oriole %u" without a program name). The MIME type is guessed from the file name alone, with no
// content; a non-file URI has no path, and without a guessed type application/octet-stream is
// used.
bool GtkRecentDocuments::add(const std::string& uri) {
    // Entered at once (not through the manager's asynchronous add), under this application.
    GCharPtr path(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
    gboolean uncertain = FALSE;
    GCharPtr type(g_content_type_guess(path ? path.get() : nullptr, nullptr, 0, &uncertain));
    GCharPtr mime(type ? g_content_type_get_mime_type(type.get()) : nullptr);
    const std::string exec = std::string(g_get_prgname() ? g_get_prgname() : "oriole") + " %u";
    GtkRecentData data{};
    data.mime_type = mime ? mime.get() : const_cast<gchar*>("application/octet-stream");
    data.app_name = const_cast<gchar*>(applicationName());
    data.app_exec = const_cast<gchar*>(exec.c_str());
    // Recorded before the manager call and whether or not that call succeeds, so the chooser
    // cleanup spares this URI either way.
    enteredByApplication().insert(uri);
    return gtk_recent_manager_add_full(gtk_recent_manager_get_default(), uri.c_str(), &data);
}

// Removes only the application's own entries, one by one. A failed removal is logged and the loop
// goes on with the rest.
void GtkRecentDocuments::clear() {
    GtkRecentManager* manager = gtk_recent_manager_get_default();
    GList* items = gtk_recent_manager_get_items(manager);
    for (GList* l = items; l; l = l->next) {
        RecentInfoPtr info(static_cast<GtkRecentInfo*>(l->data));
        if (!isOwnEntry(info.get())) continue;
        GErrorPtr error;
        if (!gtk_recent_manager_remove_item(manager, gtk_recent_info_get_uri(info.get()),
                                            GErrorOut(error)))
            log::warn("recent documents: cannot remove {}: {}", gtk_recent_info_get_uri(info.get()),
                      error ? error->message : "unknown");
    }
    g_list_free(items);
}

// Reads GTK's recent-files limit; any setting of zero or below gives 0.
std::size_t GtkRecentDocuments::maximumCount() {
    gint limit = 0;
    g_object_get(gtk_settings_get_default(), "gtk-recent-files-limit", &limit, nullptr);
    return limit > 0 ? static_cast<std::size_t>(limit) : 0;
}

// Takes a snapshot of every URI in the list, whatever application registered it, so
// forgetNewlyEntered can tell which chosen items are new.
ChooserRecentGuard::ChooserRecentGuard() {
    GList* items = gtk_recent_manager_get_items(gtk_recent_manager_get_default());
    for (GList* l = items; l; l = l->next) {
        RecentInfoPtr info(static_cast<GtkRecentInfo*>(l->data));
        before_.insert(gtk_recent_info_get_uri(info.get()));
    }
    g_list_free(items);
}

namespace {

// The chooser enters its items through the manager's asynchronous add, which looks up each
// file's type first; the entries appear a moment after the chooser closed. For a while, each
// change of the list takes them out again, unless the application entered them itself.
constexpr guint kChooserEntryWindowMs = 5000;

// URIs to keep out of the list, plus the id of the "changed" handler that enforces it. It lives
// from the connection until the timeout deletes it.
struct PendingForget {
    std::set<std::string> uris;
    gulong handler = 0;
};

// Removes a pending URI only while it is present and the application did not enter it itself.
void removeUnwanted(GtkRecentManager* manager, PendingForget& pending) {
    for (const auto& uri : pending.uris)
        if (!enteredByApplication().count(uri) && gtk_recent_manager_has_item(manager, uri.c_str()))
            gtk_recent_manager_remove_item(manager, uri.c_str(), nullptr);
}

}  // namespace

// A path that cannot be turned into a URI, such as a relative one, is skipped. Only URIs missing
// from the snapshot are pending.
void ChooserRecentGuard::forgetNewlyEntered(const std::vector<std::string>& paths) const {
    auto pending = std::make_unique<PendingForget>();
    for (const auto& path : paths) {
        GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
        if (uri && !before_.count(uri.get())) pending->uris.insert(uri.get());
    }
    // With nothing new there is no pass, no signal handler and no timer.
    if (pending->uris.empty()) return;
    GtkRecentManager* manager = gtk_recent_manager_get_default();
    // An immediate pass catches entries the chooser has already written.
    removeUnwanted(manager, *pending);
    // From here the timeout callback owns the struct. The "changed" handler only borrows it, and
    // it is disconnected before the struct is deleted.
    PendingForget* kept = pending.release();
    kept->handler =
        g_signal_connect(manager, "changed", G_CALLBACK(+[](GtkRecentManager* m, gpointer data) {
                             removeUnwanted(m, *static_cast<PendingForget*>(data));
                         }),
                         kept);
    // After 5000 ms the handler is disconnected from the same default manager and the struct is
    // freed, which ends the window.
    g_timeout_add(
        kChooserEntryWindowMs,
        +[](gpointer data) -> gboolean {
            std::unique_ptr<PendingForget> done(static_cast<PendingForget*>(data));
            g_signal_handler_disconnect(gtk_recent_manager_get_default(), done->handler);
            return G_SOURCE_REMOVE;
        },
        kept);
}

}  // namespace oriole::gtk
