/*
 * Hands files to other programs: opening asks GIO to launch the default handler for the file's URI
 * asynchronously, using GDK's launch context, and logs failures. Revealing runs an asynchronous
 * chain: revealItems gets the session bus, busReady calls FileManager1's ShowItems, and shown
 * checks the reply; if the bus or the call fails, each distinct parent folder is opened instead. A
 * heap RevealRequest carries the paths through the chain, and each stage takes it into a
 * unique_ptr, releasing it only to pass it on. Screen capture reads the primary monitor's area of
 * the root window as PNG bytes.
 */
#include "platform/gtk/GtkFileHandoff.h"

#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <exception>
#include <memory>

namespace oriole::gtk {
namespace {

// The same string serves as the bus name and the interface name in the ShowItems call.
constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

std::string uriOf(const std::string& path) {
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    return takeString(g_file_get_uri(file.get()));
}

GObjectPtr<GAppLaunchContext> launchContext() {
    GdkDisplay* display = gdk_display_get_default();
    // Without a display, launching goes ahead with a null context.
    if (!display) return nullptr;
    return GObjectPtr<GAppLaunchContext>(
        G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
}

void launched(GObject*, GAsyncResult* result, gpointer data) {
    // Takes ownership of the string openUri allocated. The try block keeps a logging exception
    // from escaping into GLib's C callback.
    std::unique_ptr<std::string> uri(static_cast<std::string*>(data));
    GErrorPtr error;
    if (g_app_info_launch_default_for_uri_finish(result, GErrorOut(error))) return;
    try {
        log::error("cannot open {}: {}", *uri, error ? error->message : "unknown error");
    } catch (...) {
    }
}

void openUri(const std::string& uri) {
    auto context = launchContext();
    g_app_info_launch_default_for_uri_async(uri.c_str(), context.get(), nullptr, launched,
                                            new std::string(uri));
}

// The folders that hold the items, each once, in the items' order.
void openParentFolders(const std::vector<std::string>& paths) {
    std::vector<std::string> folders;
    for (const auto& path : paths) {
        GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
        GObjectPtr<GFile> parent(g_file_get_parent(file.get()));
        // A path with no parent, such as "/", opens itself. Paths /a/x, /a/y and /b/z open folders
        // /a and /b, in that order.
        const std::string uri = takeString(g_file_get_uri(parent ? parent.get() : file.get()));
        if (std::find(folders.begin(), folders.end(), uri) == folders.end()) folders.push_back(uri);
    }
    for (const auto& folder : folders) openUri(folder);
}

struct RevealRequest {
    std::vector<std::string> paths;
};

void shown(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
    GErrorPtr error;
    GVariantPtr reply(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, GErrorOut(error)));
    // Any reply counts as success; its contents are not read.
    if (reply) return;
    try {
        log::info("the file manager did not show the items ({}); opening their folders",
                  error ? error->message : "unknown error");
        openParentFolders(request->paths);
    } catch (const std::exception& e) {
        log::error("revealInFinder error = {}", e.what());
    } catch (...) {
    }
}

void busReady(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
    try {
        GErrorPtr error;
        GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, GErrorOut(error)));
        if (!bus) {
            log::info("no session bus ({}); opening the items' folders",
                      error ? error->message : "unknown error");
            openParentFolders(request->paths);
            return;
        }
        std::vector<std::string> uris;
        for (const auto& path : request->paths) uris.push_back(uriOf(path));
        GVariantBuilder items;
        // ShowItems takes an array of URIs and a startup-id string, which is sent empty here.
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        for (const auto& uri : uris) g_variant_builder_add(&items, "s", uri.c_str());
        // A timeout of -1 uses GDBus's default call timeout.
        g_dbus_connection_call(bus.get(), kFileManagerName, kFileManagerPath, kFileManagerName,
                               "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, shown, request.release());
    } catch (const std::exception& e) {
        log::error("revealInFinder error = {}", e.what());
    } catch (...) {
    }
}

}  // namespace

void GtkFileHandoff::revealItems(const std::vector<std::string>& paths) {
    // An empty list makes no bus request and opens nothing.
    if (paths.empty()) return;
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, busReady, new RevealRequest{paths});
}

void GtkFileHandoff::openWithDefaultApplication(const std::string& path) {
    openUri(uriOf(path));
}

// On failure, returns nullopt and puts a message in error; on success, returns the encoded PNG
// bytes.
std::optional<std::string> GtkFileHandoff::capturePrimaryDisplay(std::string& error) {
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* root = gdk_get_default_root_window();
    if (!display || !root) {
        error = "no display to capture";
        return std::nullopt;
    }
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // Falls back to the first monitor, and with no monitor at all, to the whole root window.
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{0, 0, gdk_window_get_width(root), gdk_window_get_height(root)};
    // Only one monitor is captured: with two 1920x1080 screens side by side and the primary at
    // x=1920, the area is 1920,0,1920,1080.
    if (monitor) gdk_monitor_get_geometry(monitor, &area);
    GObjectPtr<GdkPixbuf> picture(
        gdk_pixbuf_get_from_window(root, area.x, area.y, area.width, area.height));
    if (!picture) {
        error = "the screen cannot be captured";
        return std::nullopt;
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    GErrorPtr failure;
    if (!gdk_pixbuf_save_to_buffer(picture.get(), &buffer, &size, "png", GErrorOut(failure),
                                   nullptr)) {
        error = failure ? failure->message : "the picture cannot be encoded";
        return std::nullopt;
    }
    GCharPtr owned(buffer);
    // The explicit size keeps the binary PNG bytes whole, including any NULs; the buffer is copied
    // here and freed by owned.
    return std::string(buffer, size);
}

}  // namespace oriole::gtk
