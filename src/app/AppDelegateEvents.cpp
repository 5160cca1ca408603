// The application delegate's answers to desktop events: files opened from the desktop, screen
// changes, activation, hiding, and the last window closing.
#include "app/AppDelegate.h"

#include "bridge/Guarded.h"
#include "core/files/OpenedItems.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "core/runtime/NotificationCenter.h"
#include "platform/gtk/WindowController.h"

#include <gtk/gtk.h>

namespace oriole {
namespace {

using bridge::guarded;  // nothing thrown by a delegate callback crosses back into GLib

bool anyWindowOf(GtkApplication* application, gboolean (*test)(GtkWindow*)) {
    for (GList* l = gtk_application_get_windows(application); l; l = l->next)
        if (test(GTK_WINDOW(l->data))) return true;
    return false;
}

gboolean isVisible(GtkWindow* window) {
    return gtk_widget_get_visible(GTK_WIDGET(window));
}

}  // namespace

bool hasVisibleWindows(GtkApplication* application) {
    return anyWindowOf(application, isVisible);
}

std::vector<std::string> pathsOfOpenedFiles(GFile* const* files, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        if (!files[i]) continue;
        // Any process on the session bus can hand over URIs: only local files go on.
        const std::string uri = takeString(g_file_get_uri(files[i]));
        std::string why;
        const auto local = localPathOfOpenedItem(uri, &why);
        if (!local) {
            log::warn("opened item dropped, {}: {}", why, takeString(g_strescape(uri.c_str(), "")));
            continue;
        }
        std::string path;
        if (g_utf8_validate(local->c_str(), -1, nullptr)) {
            path = *local;
        } else {
            path = takeString(g_utf8_make_valid(local->c_str(), -1));
            log::warn("opened file name is not UTF-8: {}", path);
        }
        if (!g_file_test(local->c_str(), G_FILE_TEST_EXISTS))
            log::warn("opened file does not exist: {}", path);
        paths.push_back(std::move(path));
    }
    return paths;
}

bool AppDelegate::application_openFile(const std::string&) {
    log::info("-application:openFile:");
    return true;
}

void AppDelegate::application_openFiles(const std::vector<std::string>& paths) {
    log::info("-application:openFiles:");
    NotificationCenter::defaultCenter().post(kNotice_Custom_BRIGHTMOOR_ApplicationOpenFiles,
                                             nlohmann::json(paths));
}

bool AppDelegate::application_openFileWithoutUI(const std::string&) {
    log::info("-application:openFileWithoutUI:");
    return true;
}

bool AppDelegate::application_openTempFile(const std::string&) {
    log::info("-application:openTempFile:");
    return true;
}

bool AppDelegate::application_printFile(const std::string&) {
    log::info("-application:printFile:");
    return true;
}

void AppDelegate::application_printFiles(const std::vector<std::string>&) {
    log::info("-application:printFiles:");
}

bool AppDelegate::application_delegateHandlesKey(const std::string&) {
    log::info("-application:delegateHandlesKey:");
    return true;
}

bool AppDelegate::applicationOpenUntitledFile() {
    log::info("-applicationOpenUntitledFile:");
    return true;
}

bool AppDelegate::applicationShouldOpenUntitledFile() {
    log::info("-applicationShouldOpenUntitledFile:");
    return true;
}

void AppDelegate::applicationDidChangeScreenParameters() {
    log::info("-applicationDidChangeScreenParameters:");
}

void AppDelegate::applicationDidHide() {
    log::info("-applicationDidHide:");
}

void AppDelegate::applicationDidUnhide() {
    log::info("-applicationDidUnhide:");
}

void AppDelegate::applicationWillBecomeActive() {
    log::info("-applicationWillBecomeActive:");
}

void AppDelegate::mainWindowDidClose() {
    setMenuItemShow();
}

void AppDelegate::windowDidClose() {
    GApplication* app = g_application_get_default();
    if (!app || !GTK_IS_APPLICATION(app)) return;
    if (hasVisibleWindows(GTK_APPLICATION(app))) return;
    if (applicationShouldTerminateAfterLastWindowClosed()) g_application_quit(app);
}

void AppDelegate::installApplicationEventSources(GtkApplication* application) {
    if (GdkScreen* screen = gdk_screen_get_default()) {
        auto changed = +[](GdkScreen*, gpointer self) {
            guarded("screen change", [&] {
                static_cast<AppDelegate*>(self)->applicationDidChangeScreenParameters();
            });
        };
        g_signal_connect(screen, "monitors-changed", G_CALLBACK(changed), this);
        g_signal_connect(screen, "size-changed", G_CALLBACK(changed), this);
    }
    g_signal_connect(application, "window-added",
                     G_CALLBACK(+[](GtkApplication*, GtkWindow* window, gpointer self) {
                         static_cast<AppDelegate*>(self)->watchWindowActivation(window);
                     }),
                     this);
    for (GList* l = gtk_application_get_windows(application); l; l = l->next)
        watchWindowActivation(GTK_WINDOW(l->data));

    auto& center = NotificationCenter::defaultCenter();
    eventObservers_.push_back(center.addObserver(
        kApplicationDidHideNotification, [this](const Notification&) { applicationDidHide(); }));
    eventObservers_.push_back(
        center.addObserver(kApplicationDidUnhideNotification,
                           [this](const Notification&) { applicationDidUnhide(); }));
}

// The application is active while one of its windows is; focus moving between two of its
// windows passes through a moment with none, so losing it is judged once that has settled.
void AppDelegate::watchWindowActivation(GtkWindow* window) {
    g_signal_connect(window, "notify::is-active",
                     G_CALLBACK(+[](GtkWindow* window, GParamSpec*, gpointer data) {
                         auto* self = static_cast<AppDelegate*>(data);
                         guarded("activation", [&] {
                             if (!gtk_window_is_active(window)) {
                                 self->checkApplicationResignedActive();
                             } else if (!self->applicationActive_) {
                                 self->applicationActive_ = true;
                                 self->applicationWillBecomeActive();
                                 self->applicationDidBecomeActive();
                             }
                         });
                     }),
                     this);
}

void AppDelegate::checkApplicationResignedActive() {
    if (activeCheckPending_) return;
    activeCheckPending_ = true;
    g_idle_add(
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<AppDelegate*>(data);
            self->activeCheckPending_ = false;
            GApplication* app = g_application_get_default();
            const bool active = app && GTK_IS_APPLICATION(app) &&
                                anyWindowOf(GTK_APPLICATION(app), [](GtkWindow* w) -> gboolean {
                                    return gtk_window_is_active(w);
                                });
            if (self->applicationActive_ && !active) {
                self->applicationActive_ = false;
                guarded("activation", [&] { self->applicationDidResignActive(); });
            }
            return G_SOURCE_REMOVE;
        },
        this);
}

}  // namespace oriole
