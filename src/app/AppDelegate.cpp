// The delegate's lifecycle after start-up: reopening the main window, windows closing, and
// termination (by the application, by SIGTERM, and with a relaunch).
#include "app/AppDelegate.h"

#include "app/GtkApplicationGlue.h"
#include "app/RateReminder.h"
#include "core/AppContext.h"
#include "core/Utils.h"
#include "core/config/Bundle.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "core/runtime/NotificationCenter.h"
#include "core/store/DefaultsStore.h"
#include "platform/gtk/MainMenu.h"
#include "platform/gtk/WindowController.h"
#include "server/HttpServer.h"

#include <glib-unix.h>
#include <unistd.h>

namespace oriole {

AppDelegate::AppDelegate(AppContext& context) : context_(context) {
    context_.menus = this;
}

AppDelegate::~AppDelegate() {
    if (context_.menus == this) context_.menus = nullptr;
    gtk::WindowController::setWindowDidClose(nullptr);
}

// ---- the main window -----------------------------------------------------------------------

void AppDelegate::openMainWindow() {
    if (mainWindowMenuItem) mainWindowMenuItem->setHidden(true);
    if (windowController) windowController->showWindow();
}

void AppDelegate::setMenuItemShow() {
    if (mainWindowMenuItem) mainWindowMenuItem->setHidden(false);
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (!hasVisibleWindows) openMainWindow();
    return true;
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

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() {
    log::info("-applicationShouldTerminateAfterLastWindowClosed:");
    return enableShouldTerminateAfterLastWindowClosed;
}

// ---- termination ---------------------------------------------------------------------------

void AppDelegate::applicationWillTerminate() {
    context_.notifications->post(KLX_NOTICE_APP_TERMINATE);
    log::info("App exit");
    if (context_.utils->wantRelaunch) relaunchApplication();
}

// The new instance must find no running one to hand its launch to: the name this instance
// holds on the session bus goes now instead of when the process has ended.
void AppDelegate::releaseApplicationName() {
    GApplication* app = g_application_get_default();
    GDBusConnection* bus = app ? g_application_get_dbus_connection(app) : nullptr;
    const char* id = app ? g_application_get_application_id(app) : nullptr;
    if (!bus || !id) return;
    GErrorPtr error;
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
        GErrorOut(error)));
    if (!reply) log::warn("cannot release {}: {}", id, error ? error->message : "unknown");
}

void AppDelegate::relaunchApplication() {
    // A new instance of this shell for the same bundle, without further arguments; it does
    // not share this one's input.
    releaseApplicationName();
    const std::string executable = context_.bundle->executablePath().string();
    const std::string bundle = context_.bundle->path().string();
    const char* argv[] = {executable.c_str(), "--bundle", bundle.c_str(), nullptr};
    GErrorPtr error;
    GPid pid = 0;
    if (executable.empty() || !g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                                             static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL),
                                             nullptr, nullptr, &pid, GErrorOut(error)))
        log::error("cannot relaunch {}: {}", bundle, error ? error->message : "no executable");
    else
        g_spawn_close_pid(pid);
}

void AppDelegate::installTerminationSignalHandler() {
    // The handler runs on the main loop, never in signal context; the source stays installed
    // for the life of the process.
    const guint source = g_unix_signal_add(
        SIGTERM,
        +[](gpointer self) -> gboolean {
            try {
                static_cast<AppDelegate*>(self)->handleTerminationSignal();
            } catch (const std::exception& e) {
                log::error("termination failed: {}", e.what());
            }
            return G_SOURCE_CONTINUE;
        },
        this);
    if (source == 0) log::warn("Can't register handle for SIGTERM; continuing");
}

namespace {

// What the end of the grace period after SIGTERM needs.
struct GracePeriodEnd {
    std::string appName;
    DefaultsStore* defaults;
};

}  // namespace

void AppDelegate::handleTerminationSignal() {
    if (terminating_) return;
    terminating_ = true;
    const std::string appName = context_.utils->getAppName();
    context_.notifications->post(KLX_NOTICE_APP_TERMINATE);
    log::info("##[App:{}]## will about to exit...", appName);
    // The main loop keeps running during the grace period so observers can finish their work.
    g_timeout_add_full(
        G_PRIORITY_HIGH, 5000,
        +[](gpointer data) -> gboolean {
            const auto* end = static_cast<GracePeriodEnd*>(data);
            log::info("##[App:{}]## completely exit...", end->appName);
            end->defaults->synchronize();
            log::shutdown();
            _exit(0);
        },
        new GracePeriodEnd{appName, context_.defaults},
        +[](gpointer data) { delete static_cast<GracePeriodEnd*>(data); });
}

}  // namespace oriole
