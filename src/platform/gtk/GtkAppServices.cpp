/*
 * Application-level desktop services on GTK: quitting, hiding and showing the application's
 * windows, beeping, asking for attention, handing URLs, files and application names to the
 * desktop, reading the user's idle time, and reporting sleep, wake and changes of the active
 * application. A private State keeps the hidden windows, the system-bus connection and the key of
 * the last active window's owner. Workspace notifications start on the first call to
 * workspaceNotificationCenter: a logind PrepareForSleep subscription on the system bus and, on
 * X11, a filter on the root window's property changes. Other applications' windows are identified
 * through X11 properties, /proc and the installed desktop entries; without X11, those answers are
 * null or zero.
 */
#include "platform/gtk/GtkAppServices.h"

#include "core/Utils.h"
#include "core/config/Bundle.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "core/runtime/NotificationCenter.h"
#include "platform/gtk/GtkDesktop.h"

#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <vector>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
// Xlib last: its macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>
#endif

namespace oriole::gtk {

using nlohmann::json;

struct GtkAppServices::State {
    // Windows hidden by hide(), shown again by unhide(); weak, so closed ones are skipped.
    std::vector<std::unique_ptr<GWeakRef, void (*)(GWeakRef*)>> hidden;
    // Set on the first call to workspaceNotificationCenter, so the watchers are installed once;
    // `sleepSubscription` is the id of the logind subscription.
    bool watching = false;
    GObjectPtr<GDBusConnection> systemBus;
    guint sleepSubscription = 0;
    // Who owned the active window when it last changed ("" before the first change).
    std::string activeKey;
};

namespace {

// The application's windows that are on screen (or hidden by us), most recent first.
std::vector<GtkWindow*> applicationWindows(bool visibleOnly) {
    // gtk_window_list_toplevels lists every toplevel of the process, popups included; only real
    // toplevel windows are kept.
    std::vector<GtkWindow*> windows;
    GListPtr list(gtk_window_list_toplevels());
    for (GList* item = list.get(); item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL) continue;
        if (visibleOnly && !gtk_widget_get_visible(GTK_WIDGET(window))) continue;
        windows.push_back(window);
    }
    return windows;
}

// The window that stands for the application: the application's active window, else the
// first visible one.
GtkWindow* frontWindow() {
    GApplication* app = g_application_get_default();
    // The active window counts only while visible; otherwise the first visible toplevel stands in,
    // or null when none is.
    if (app && GTK_IS_APPLICATION(app))
        if (GtkWindow* active = gtk_application_get_active_window(GTK_APPLICATION(app));
            active && gtk_widget_get_visible(GTK_WIDGET(active)))
            return active;
    const auto windows = applicationWindows(true);
    return windows.empty() ? nullptr : windows.front();
}

// Connected with null data and disconnected by function, so it removes itself the first time the
// window becomes active, leaving the hint off.
void clearUrgencyWhenActive(GtkWindow* window, GParamSpec*, gpointer) {
    if (!gtk_window_is_active(window)) return;
    gtk_window_set_urgency_hint(window, FALSE);
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(clearUrgencyWhenActive),
                                         nullptr);
}

void logLaunchResult(GObject*, GAsyncResult* result, gpointer data) {
    // The URI was duplicated in launchDefaultForURI and is freed here, whatever the outcome.
    GCharPtr uri(static_cast<gchar*>(data));
    GErrorPtr error;
    // Failure only reaches the log; the caller has already been told true.
    if (!g_app_info_launch_default_for_uri_finish(result, GErrorOut(error)))
        log::warn("cannot open {}: {}", uri.get(), error ? error->message : "unknown error");
}

// Hands a URI to its default handler without waiting for it.
bool launchDefaultForURI(const std::string& uri) {
    // The launch context comes from the default display when there is one; without a display, the
    // launch goes ahead with none.
    GObjectPtr<GAppLaunchContext> context;
    if (GdkDisplay* display = gdk_display_get_default())
        context.reset(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
    g_app_info_launch_default_for_uri_async(uri.c_str(), context.get(), nullptr, logLaunchResult,
                                            g_strdup(uri.c_str()));
    // Always true: launching is asynchronous, and failures surface only in the log.
    return true;
}

std::string fileURI(const std::string& path) {
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    // An empty string when the path cannot be made a URI.
    return uri ? uri.get() : std::string();
}

std::string lowercase(const std::string& text) {
    // Case folding, used only to compare two strings ignoring case.
    return takeString(g_utf8_casefold(text.c_str(), -1));
}

// The desktop entry whose id or name is `name`: the id as given or with ".desktop" added, else
// the first entry whose name matches exactly, else one whose name matches ignoring case.
GObjectPtr<GAppInfo> desktopEntryNamed(const std::string& name) {
    // "firefox" is tried as "firefox.desktop"; a name already ending in ".desktop" is used as is.
    const std::string id = name.ends_with(".desktop") ? name : name + ".desktop";
    if (GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str()))
        return GObjectPtr<GAppInfo>(G_APP_INFO(info));
    // Every entry in the list is unreferenced when `all` goes, so a match must be retained before
    // returning.
    std::unique_ptr<GList, void (*)(GList*)> all(
        g_app_info_get_all(), [](GList* list) { g_list_free_full(list, g_object_unref); });
    const std::string folded = lowercase(name);
    GAppInfo* caseless = nullptr;
    for (GList* item = all.get(); item; item = item->next) {
        auto* info = G_APP_INFO(item->data);
        const char* entryName = g_app_info_get_name(info);
        if (!entryName) continue;
        // An exact name returns at once, even after a caseless candidate; of several caseless
        // matches, the first is kept.
        if (name == entryName) return retain(info);
        if (!caseless && lowercase(entryName) == folded) caseless = info;
    }
    // Null when no entry matches either way.
    return retain(caseless);
}

#ifdef GDK_WINDOWING_X11

Display* x11Display() {
    GdkDisplay* display = gdk_display_get_default();
    // Null on non-X11 displays, which turns every X11-based answer here into 0 or null.
    return display && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

struct XFreeDeleter {
    void operator()(void* data) const {
        if (data) XFree(data);
    }
};

// The first 32-bit item of a window property, or 0.
unsigned long cardinalProperty(Display* display, Window window, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* raw = nullptr;
    GdkDisplay* gdk = gdk_display_get_default();
    // A window that has vanished makes X raise BadWindow; the trap swallows it, and the failed
    // status or missing data then gives 0.
    gdk_x11_display_error_trap_push(gdk);
    const int status =
        XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False,
                           AnyPropertyType, &type, &format, &count, &after, &raw);
    gdk_x11_display_error_trap_pop_ignored(gdk);
    std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    if (status != Success || format != 32 || count < 1 || !data) return 0;
    // Xlib returns format-32 items as C longs, hence the read as unsigned long.
    return reinterpret_cast<unsigned long*>(data.get())[0];
}

struct WindowOwner {
    unsigned long pid = 0;
    std::string instance, className;
    bool own = false;
};

WindowOwner ownerOf(Display* display, Window window) {
    WindowOwner owner;
    // 0 when the window has no _NET_WM_PID.
    owner.pid = cardinalProperty(display, window, "_NET_WM_PID");
    GdkDisplay* gdk = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk);
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint)) {
        if (hint.res_name) owner.instance = hint.res_name;
        if (hint.res_class) owner.className = hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    gdk_x11_display_error_trap_pop_ignored(gdk);
    // Own also covers windows without _NET_WM_PID that GDK knows as its own.
    owner.own = owner.pid == static_cast<unsigned long>(getpid()) ||
                gdk_x11_window_lookup_for_display(gdk, window) != nullptr;
    return owner;
}

// What makes two active windows the same application's.
std::string ownerKey(const WindowOwner& owner, Window window) {
    // Precedence: this process, then the pid, then the class, then the window itself. A window of
    // pid 1234 gives "pid:1234", so switching between two windows of one process compares equal.
    if (owner.own) return "self";
    if (owner.pid) return "pid:" + std::to_string(owner.pid);
    if (!owner.className.empty()) return "class:" + owner.className;
    return "window:" + std::to_string(window);
}

std::string executableOf(unsigned long pid) {
    // Empty when the link cannot be read, for instance when the process has gone or belongs to
    // another user.
    GCharPtr target(g_file_read_link(("/proc/" + std::to_string(pid) + "/exe").c_str(), nullptr));
    return target ? target.get() : std::string();
}

std::string commandNameOf(unsigned long pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    // The first line only; empty when the file cannot be read.
    std::getline(file, name);
    return name;
}

std::string basename(const std::string& path) {
    return takeString(g_path_get_basename(path.c_str()));
}

// The desktop entry of a window's application: the entry whose StartupWMClass is the window's
// class or instance, else whose id is one of them (ignoring case), else whose program is the
// window's process's program.
GObjectPtr<GAppInfo> desktopEntryOf(const WindowOwner& owner, const std::string& executable) {
    std::unique_ptr<GList, void (*)(GList*)> all(
        g_app_info_get_all(), [](GList* list) { g_list_free_full(list, g_object_unref); });
    const std::string instance = lowercase(owner.instance), cls = lowercase(owner.className);
    GAppInfo* byId = nullptr;
    GAppInfo* byProgram = nullptr;
    for (GList* item = all.get(); item; item = item->next) {
        if (!G_IS_DESKTOP_APP_INFO(item->data)) continue;
        auto* info = G_APP_INFO(item->data);
        const char* wmClass = g_desktop_app_info_get_startup_wm_class(G_DESKTOP_APP_INFO(info));
        // A StartupWMClass match, compared exactly, returns at once; id and program matches only
        // remember the first candidate.
        if (wmClass && *wmClass && (owner.className == wmClass || owner.instance == wmClass))
            return retain(info);
        std::string id = g_app_info_get_id(info) ? g_app_info_get_id(info) : "";
        // Strips the 8 characters of ".desktop": "org.gnome.Terminal.desktop" is compared,
        // case-folded, as "org.gnome.terminal".
        if (id.ends_with(".desktop")) id.resize(id.size() - 8);
        id = lowercase(id);
        if (!byId && !id.empty() && (id == instance || id == cls)) byId = info;
        const char* program = g_app_info_get_executable(info);
        // Only base names are compared, so "/usr/bin/foo" matches a program "foo".
        if (!byProgram && program && *program && !executable.empty() &&
            basename(program) == basename(executable))
            byProgram = info;
    }
    // An id match wins over a program match; null when neither exists.
    return retain(byId ? byId : byProgram);
}

#endif  // GDK_WINDOWING_X11

}  // namespace

GtkAppServices::GtkAppServices(const Bundle& bundle, Utils& utils,
                               NotificationCenter& notifications)
    : bundle_(bundle),
      utils_(utils),
      notifications_(notifications),
      state_(std::make_unique<State>()) {}

GtkAppServices::~GtkAppServices() = default;

// ---- control --------------------------------------------------------------------------------

void GtkAppServices::terminate() {
    // Nothing happens without a default application.
    if (GApplication* app = g_application_get_default()) g_application_quit(app);
}

void GtkAppServices::activate() {
    // Shown first, so that hidden windows can become the front window.
    unhide();
    if (GtkWindow* window = frontWindow()) gtk_window_present(window);
}

void GtkAppServices::hide() {
    // Only visible windows are hidden and remembered; a second hide finds none, and posts no
    // second notification.
    const auto windows = applicationWindows(true);
    for (GtkWindow* window : windows) {
        std::unique_ptr<GWeakRef, void (*)(GWeakRef*)> ref(new GWeakRef, [](GWeakRef* weak) {
            g_weak_ref_clear(weak);
            delete weak;
        });
        g_weak_ref_init(ref.get(), window);
        state_->hidden.push_back(std::move(ref));
        gtk_widget_hide(GTK_WIDGET(window));
    }
    if (!windows.empty()) notifications_.post(kApplicationDidHideNotification);
}

void GtkAppServices::unhide() {
    // Moved out first, so state_->hidden is empty (and valid after the move) before any window is
    // shown.
    auto hidden = std::move(state_->hidden);
    state_->hidden.clear();
    for (auto& ref : hidden) {
        // g_weak_ref_get gives a strong reference, or null for a window that has been destroyed
        // since; the null ones are skipped.
        GObjectPtr<GObject> window(static_cast<GObject*>(g_weak_ref_get(ref.get())));
        if (window) gtk_widget_show(GTK_WIDGET(window.get()));
    }
    // Posted whenever windows were remembered, even when every one of them has closed since.
    if (!hidden.empty()) notifications_.post(kApplicationDidUnhideNotification);
}

void GtkAppServices::beep() {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_beep(display);
}

void GtkAppServices::requestUserAttention() {
    GtkWindow* window = frontWindow();
    // The user is at the window already, or it asks already.
    if (!window || gtk_window_is_active(window) || gtk_window_get_urgency_hint(window)) return;
    // Once: the hint stays until the user comes to the window.
    gtk_window_set_urgency_hint(window, TRUE);
    g_signal_connect(window, "notify::is-active", G_CALLBACK(clearUrgencyWhenActive), nullptr);
}

// ---- hand-offs ------------------------------------------------------------------------------

bool GtkAppServices::openURL(const std::string& url) {
    return launchDefaultForURI(url);
}

bool GtkAppServices::openFile(const std::string& path) {
    // Checked first, since the asynchronous launch would report a missing file only to the log.
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
        log::warn("cannot open {}: no such file", path);
        return false;
    }
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    return launchDefaultForURI(takeString(g_file_get_uri(file.get())));
}

bool GtkAppServices::launchApplication(const std::string& name) {
    GObjectPtr<GAppInfo> info = desktopEntryNamed(name);
    if (!info) {
        log::warn("cannot launch {}: no desktop entry has that name", name);
        return false;
    }
    GObjectPtr<GAppLaunchContext> context;
    if (GdkDisplay* display = gdk_display_get_default())
        context.reset(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
    GErrorPtr error;
    // True only when the synchronous launch call succeeds.
    if (g_app_info_launch(info.get(), nullptr, context.get(), GErrorOut(error))) return true;
    log::warn("cannot launch {}: {}", name, error ? error->message : "unknown error");
    return false;
}

// ---- idle time ------------------------------------------------------------------------------

double GtkAppServices::systemIdleTime() {
#ifdef GDK_WINDOWING_X11
    Display* display = x11Display();
    int eventBase = 0, errorBase = 0;
    // 0 without an X11 display or the screen-saver extension.
    if (!display || !XScreenSaverQueryExtension(display, &eventBase, &errorBase)) return 0;
    std::unique_ptr<XScreenSaverInfo, XFreeDeleter> info(XScreenSaverAllocInfo());
    if (!info || !XScreenSaverQueryInfo(display, DefaultRootWindow(display), info.get())) return 0;
    // `idle` is in milliseconds: 90500 gives 90.5 seconds.
    return static_cast<double>(info->idle) / 1000.0;
#else
    return 0;
#endif
}

// ---- the desktop's happenings ---------------------------------------------------------------

json GtkAppServices::applicationOfWindow(unsigned long xid) const {
#ifdef GDK_WINDOWING_X11
    Display* display = x11Display();
    // Answers {"localizedName", "bundleURL"} for the window's application, or null when nothing
    // can be named.
    if (!display || !xid) return nullptr;
    const WindowOwner owner = ownerOf(display, xid);
    if (owner.own) {
        std::string url = fileURI(bundle_.path().string());
        if (!url.empty() && !url.ends_with("/")) url += "/";
        return {{"localizedName", utils_.getAppName()}, {"bundleURL", url}};
    }
    const std::string executable = owner.pid ? executableOf(owner.pid) : "";
    if (GObjectPtr<GAppInfo> entry = desktopEntryOf(owner, executable)) {
        const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(entry.get()));
        const char* name = g_app_info_get_name(entry.get());
        return {{"localizedName", name ? name : ""}, {"bundleURL", file ? fileURI(file) : ""}};
    }
    // Fallback naming: the process's /proc command name, else the executable's base name, else the
    // window class; null when all are empty.
    std::string name = owner.pid ? commandNameOf(owner.pid) : "";
    if (name.empty()) name = !executable.empty() ? basename(executable) : owner.className;
    if (name.empty()) return nullptr;
    // Made valid UTF-8, since command and class names may hold any bytes.
    return {{"localizedName", takeString(g_utf8_make_valid(name.c_str(), -1))},
            {"bundleURL", executable.empty() ? "" : fileURI(executable)}};
#else
    return nullptr;
#endif
}

namespace {

#ifdef GDK_WINDOWING_X11
struct ActiveWindowWatch {
    // Pointers into the services and their state, read by the root-window filter on every
    // active-window change.
    const GtkAppServices* services;
    NotificationCenter* center;
    std::string* activeKey;
    Atom activeAtom;
};

// The root window's active-window property changed: tell the observers when the active
// window now belongs to another application than before.
void activeWindowChanged(const ActiveWindowWatch& watch) {
    Display* display = x11Display();
    if (!display) return;
    const unsigned long xid =
        cardinalProperty(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW");
    // No active window, for instance with focus on the desktop: ignored, and the last key stays.
    if (!xid) return;
    const std::string key = ownerKey(ownerOf(display, xid), xid);
    // Only a change of owner posts; moving between windows of the same application says nothing.
    if (key == *watch.activeKey) return;
    *watch.activeKey = key;
    const json application = watch.services->applicationOfWindow(xid);
    json object = json::object();
    // Without an identifiable application, the notification is posted with an empty object.
    if (!application.is_null()) object[platform::kWorkspaceApplicationKey] = application;
    watch.center->post(platform::kWorkspaceDidActivateApplicationNotification, object);
}

GdkFilterReturn rootWindowFilter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    const auto* event = static_cast<XEvent*>(xevent);
    const auto* watch = static_cast<ActiveWindowWatch*>(data);
    // Only the active-window property's changes are handled; every event still goes on to GDK.
    if (event->type == PropertyNotify && event->xproperty.atom == watch->activeAtom) {
        try {
            activeWindowChanged(*watch);
        } catch (const std::exception& e) {
            log::error("active window: {}", e.what());
        }
    }
    return GDK_FILTER_CONTINUE;
}
#endif

void onPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer data) {
    // Anything but exactly one boolean is ignored.
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean start = FALSE;
    g_variant_get(parameters, "(b)", &start);
    // true means the machine is about to sleep, false that it has woken.
    static_cast<NotificationCenter*>(data)->post(start ? platform::kWorkspaceWillSleepNotification
                                                       : platform::kWorkspaceDidWakeNotification);
}

}  // namespace

NotificationCenter& GtkAppServices::workspaceNotificationCenter() {
    // Later calls return the same center without installing anything again.
    if (state_->watching) return center_;
    state_->watching = true;

    // Sleep and wake: logind's PrepareForSleep(true) before sleeping, (false) after waking.
    // Without a system bus or logind there is nothing to watch, and nothing is said.
    g_bus_get(
        G_BUS_TYPE_SYSTEM, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            auto* self = static_cast<GtkAppServices*>(data);
            GErrorPtr error;
            GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, GErrorOut(error)));
            // No system bus: nothing is subscribed, and no error is logged.
            if (!bus) return;
            self->state_->sleepSubscription = g_dbus_connection_signal_subscribe(
                bus.get(), "org.freedesktop.login1", "org.freedesktop.login1.Manager",
                "PrepareForSleep", "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                onPrepareForSleep, &self->center_, nullptr);
            // The bus has taken the subscription once it answers a later call.
            g_dbus_connection_call(
                bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                +[](GObject* source, GAsyncResult* reply, gpointer) {
                    GVariantPtr answer(
                        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), reply, nullptr));
                    // Only the log says whether the round trip succeeded; the subscription stands
                    // either way.
                    if (answer) log::info("sleep and wake: watching PrepareForSleep");
                },
                nullptr);
            // Keeping the connection keeps the subscription delivering signals.
            self->state_->systemBus = std::move(bus);
        },
        this);

#ifdef GDK_WINDOWING_X11
    if (Display* display = x11Display()) {
        GdkWindow* root = gdk_get_default_root_window();
        // A function static, built on the first call, with the pointers of the instance that made
        // it.
        static ActiveWindowWatch watch{this, &center_, &state_->activeKey,
                                       XInternAtom(display, "_NET_ACTIVE_WINDOW", False)};
        const unsigned long xid =
            cardinalProperty(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW");
        // Seeded with the current owner, so the first change reported is a real switch of
        // application.
        if (xid) state_->activeKey = ownerKey(ownerOf(display, xid), xid);
        // Without PropertyChangeMask on the root window, X sends no PropertyNotify for it, and the
        // filter never sees a change.
        gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) |
                                                              GDK_PROPERTY_CHANGE_MASK));
        gdk_window_add_filter(root, rootWindowFilter, &watch);
    }
#endif
    return center_;
}

}  // namespace oriole::gtk
