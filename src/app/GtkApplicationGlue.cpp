/*
 * Connects a GtkApplication's lifecycle and desktop events to the application delegate.
 * GtkApplicationGlue hooks GApplication's start-up, activate, open and shutdown signals;
 * `launched_` makes the first activation or first open finish launching and turns later
 * activations into reopen requests. ApplicationEventSources turns screen signals, per-window focus
 * changes and hide/unhide notifications into delegate callbacks, tracking activity in
 * `applicationActive_`. The free functions turn opened GFiles and command-line arguments into
 * UTF-8 local paths, and forward a launch to an instance that already runs.
 */
#include "app/GtkApplicationGlue.h"

#include "app/AppDelegate.h"
#include "bridge/Guarded.h"
#include "core/files/OpenedItems.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"

#include <optional>
#include <utility>

namespace oriole {
namespace {

using bridge::guarded;  // nothing thrown by a delegate callback crosses back into GLib

// Walks the application's current window list and stops at the first window `test` accepts; an
// application without windows answers false.
bool anyWindowOf(GtkApplication* application, gboolean (*test)(GtkWindow*)) {
    for (GList* l = gtk_application_get_windows(application); l; l = l->next)
        if (test(GTK_WINDOW(l->data))) return true;
    return false;
}

gboolean isVisible(GtkWindow* window) {
    return gtk_widget_get_visible(GTK_WIDGET(window));
}

// The local path of one opened item as UTF-8 text, or none when the item is dropped.
std::optional<std::string> pathOfOpenedFile(GFile* file) {
    // Any process on the session bus can hand over URIs: only local files go on.
    const std::string uri = takeString(g_file_get_uri(file));
    std::string why;
    // `why` receives the reason the item was refused, which goes into the log together with the
    // escaped URI.
    const auto local = localPathOfOpenedItem(uri, &why);
    if (!local) {
        log::warn("opened item dropped, {}: {}", why, takeString(g_strescape(uri.c_str(), "")));
        return std::nullopt;
    }
    std::string path;
    // A name that is not valid UTF-8 is repaired for the caller, but the existence test below
    // still uses the original bytes of `local`, so it checks the real file and not the repaired
    // name.
    if (g_utf8_validate(local->c_str(), -1, nullptr)) {
        path = *local;
    } else {
        path = takeString(g_utf8_make_valid(local->c_str(), -1));
        log::warn("opened file name is not UTF-8: {}", path);
    }
    // A missing file is only logged; its path is still returned.
    if (!g_file_test(local->c_str(), G_FILE_TEST_EXISTS))
        log::warn("opened file does not exist: {}", path);
    return path;
}

// The command line's file arguments as GFiles (relative ones taken from the working folder).
struct CommandLineFiles {
    // `owned` holds the references that keep each GFile alive, and `files` holds the same objects
    // as the plain array GLib calls take. Growing `owned` moves the smart pointers, not the
    // objects, so the stored pointers stay valid while the struct lives.
    explicit CommandLineFiles(const std::vector<std::string>& arguments) {
        for (const auto& argument : arguments) {
            owned.emplace_back(g_file_new_for_commandline_arg(argument.c_str()));
            files.push_back(owned.back().get());
        }
    }
    std::vector<GObjectPtr<GFile>> owned;
    std::vector<GFile*> files;
};

}  // namespace

bool hasVisibleWindows(GtkApplication* application) {
    return anyWindowOf(application, isVisible);
}

std::vector<std::string> pathsOfOpenedFiles(GFile* const* files, int count) {
    std::vector<std::string> paths;
    // Null entries in the array are skipped, as are items `pathOfOpenedFile` drops.
    for (int i = 0; i < count; ++i)
        if (files[i])
            if (auto path = pathOfOpenedFile(files[i])) paths.push_back(std::move(*path));
    return paths;
}

std::vector<std::string> pathsOfCommandLineFiles(const std::vector<std::string>& arguments) {
    // `opened` lives until the return, so the GFile pointers stay valid for the whole call.
    const CommandLineFiles opened(arguments);
    return pathsOfOpenedFiles(opened.files.data(), int(opened.files.size()));
}

void forwardToRunningInstance(GApplication* app, const std::vector<std::string>& files) {
    // With no files the running instance gets an activation; otherwise it gets an open of all the
    // files with an empty hint.
    if (files.empty()) {
        g_application_activate(app);
    } else {
        CommandLineFiles items(files);
        g_application_open(app, items.files.data(), int(items.files.size()), "");
    }
    // The calls above only queue their messages; they must leave before the process does.
    if (GDBusConnection* bus = g_application_get_dbus_connection(app))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

// ---- ApplicationEventSources ---------------------------------------------------------------

ApplicationEventSources::ApplicationEventSources(AppDelegate& delegate,
                                                 NotificationCenter& notifications)
    : delegate_(delegate), notifications_(notifications) {}

ApplicationEventSources::~ApplicationEventSources() {
    // Removes each observer, so no notification reaches the delegate through this object after it
    // is destroyed.
    for (auto token : observers_) notifications_.removeObserver(token);
}

void ApplicationEventSources::install(GtkApplication* application) {
    watchScreen();
    watchWindows(application);
    observeHideAndUnhide();
}

void ApplicationEventSources::watchScreen() {
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) return;
    // The unary plus turns the capture-free lambda into a plain function pointer for G_CALLBACK;
    // `this` travels as the user data.
    auto changed = +[](GdkScreen*, gpointer self) {
        guarded("screen change", [&] {
            static_cast<ApplicationEventSources*>(self)
                ->delegate_.applicationDidChangeScreenParameters();
        });
    };
    g_signal_connect(screen, "monitors-changed", G_CALLBACK(changed), this);
    g_signal_connect(screen, "size-changed", G_CALLBACK(changed), this);
}

void ApplicationEventSources::watchWindows(GtkApplication* application) {
    g_signal_connect(application, "window-added",
                     G_CALLBACK(+[](GtkApplication*, GtkWindow* window, gpointer self) {
                         static_cast<ApplicationEventSources*>(self)->watchWindowActivation(window);
                     }),
                     this);
    // Windows that already exist are watched here; windows added later are caught by the
    // window-added handler above.
    for (GList* l = gtk_application_get_windows(application); l; l = l->next)
        watchWindowActivation(GTK_WINDOW(l->data));
}

void ApplicationEventSources::observeHideAndUnhide() {
    observers_.push_back(notifications_.addObserver(
        kApplicationDidHideNotification,
        [this](const Notification&) { delegate_.applicationDidHide(); }));
    observers_.push_back(notifications_.addObserver(
        kApplicationDidUnhideNotification,
        [this](const Notification&) { delegate_.applicationDidUnhide(); }));
}

// The application is active while one of its windows is; focus moving between two of its
// windows passes through a moment with none, so losing it is judged once that has settled.
void ApplicationEventSources::watchWindowActivation(GtkWindow* window) {
    g_signal_connect(
        window, "notify::is-active", G_CALLBACK(+[](GtkWindow* window, GParamSpec*, gpointer self) {
            guarded("activation", [&] {
                static_cast<ApplicationEventSources*>(self)->windowActivationChanged(window);
            });
        }),
        this);
}

void ApplicationEventSources::windowActivationChanged(GtkWindow* window) {
    // Example: focus moves from window A to window B. A's change schedules one idle check. B's
    // change finds `applicationActive_` already true and does nothing. When the idle check runs, B
    // is active, so the delegate is never told of a resign.
    if (!gtk_window_is_active(window)) {
        checkApplicationResignedActive();
    } else if (!applicationActive_) {
        applicationActive_ = true;
        delegate_.applicationWillBecomeActive();
        delegate_.applicationDidBecomeActive();
    }
}

void ApplicationEventSources::checkApplicationResignedActive() {
    // Several losses of focus within one main-loop turn share a single pending idle check.
    if (activeCheckPending_) return;
    activeCheckPending_ = true;
    g_idle_add(
        +[](gpointer self) -> gboolean {
            static_cast<ApplicationEventSources*>(self)->resignActiveUnlessAWindowIs();
            return G_SOURCE_REMOVE;
        },
        this);
}

void ApplicationEventSources::resignActiveUnlessAWindowIs() {
    activeCheckPending_ = false;
    GApplication* app = g_application_get_default();
    // Activity is judged by asking every window of the default application whether it is active,
    // not by the window that changed.
    const bool active = app && GTK_IS_APPLICATION(app) &&
                        anyWindowOf(GTK_APPLICATION(app), [](GtkWindow* w) -> gboolean {
                            return gtk_window_is_active(w);
                        });
    // The delegate hears of the resign only on a change from active to inactive.
    if (applicationActive_ && !active) {
        applicationActive_ = false;
        // The idle callback itself is not wrapped, so this guard is what keeps a delegate
        // exception out of GLib.
        guarded("activation", [&] { delegate_.applicationDidResignActive(); });
    }
}

// ---- GtkApplicationGlue --------------------------------------------------------------------

GtkApplicationGlue::GtkApplicationGlue(GtkApplication* application, AppDelegate& delegate,
                                       NotificationCenter& notifications)
    : delegate_(delegate), events_(delegate, notifications) {
    // Each handler receives `this` as its user data, so the glue must outlive the application's
    // signal emissions.
    g_signal_connect(application, "startup", G_CALLBACK(onStartup), this);
    g_signal_connect(application, "activate", G_CALLBACK(onActivate), this);
    g_signal_connect(application, "open", G_CALLBACK(onOpen), this);
    g_signal_connect(application, "shutdown", G_CALLBACK(onShutdown), this);
}

void GtkApplicationGlue::onStartup(GApplication* app, gpointer self) {
    auto* glue = static_cast<GtkApplicationGlue*>(self);
    // Order matters: the menu exists before the event sources are connected, and both come before
    // will-finish-launching.
    glue->delegate_.loadMainMenu();
    glue->events_.install(GTK_APPLICATION(app));
    glue->delegate_.applicationWillFinishLaunching();
}

void GtkApplicationGlue::onActivate(GApplication* app, gpointer self) {
    auto* glue = static_cast<GtkApplicationGlue*>(self);
    // A failing start-up task may have built the window already; the first activation still
    // finishes launching. A later one is the desktop (or a second launch) asking for the
    // application again.
    if (glue->launched_) {
        glue->delegate_.applicationShouldHandleReopen(hasVisibleWindows(GTK_APPLICATION(app)));
        return;
    }
    glue->finishLaunching();
    // `std::exchange` empties `pendingFiles_` while handing them over, so the launch's files are
    // opened exactly once.
    if (!glue->pendingFiles_.empty())
        glue->delegate_.application_openFiles(std::exchange(glue->pendingFiles_, {}));
}

void GtkApplicationGlue::onOpen(GApplication*, GFile** files, gint count, gchar*, gpointer self) {
    auto* glue = static_cast<GtkApplicationGlue*>(self);
    // An open can arrive without a prior activation, so it finishes launching itself; this path
    // does not send `pendingFiles_`.
    if (!glue->launched_) glue->finishLaunching();
    // Items that are no local files are dropped; nothing left, nothing to open.
    auto paths = pathsOfOpenedFiles(files, count);
    if (!paths.empty()) glue->delegate_.application_openFiles(std::move(paths));
}

void GtkApplicationGlue::onShutdown(GApplication*, gpointer self) {
    static_cast<GtkApplicationGlue*>(self)->delegate_.applicationWillTerminate();
}

void GtkApplicationGlue::finishLaunching() {
    // `launched_` is set before the delegate runs, so an activation raised during
    // did-finish-launching is handled as a reopen.
    launched_ = true;
    delegate_.applicationDidFinishLaunching();
    // `onLaunched` is optional, and it runs after did-finish-launching.
    if (onLaunched) onLaunched();
}

}  // namespace oriole
