/*
 * Sends desktop notifications to the freedesktop notification service over the session D-Bus.
 * available() asks the bus daemon whether the service runs now or can be started on demand;
 * deliver() makes each text valid, size-limited UTF-8 with busText and sends Notify without
 * waiting. Its answer reaches notifyAnswered later, which only logs a failure, so an empty string
 * from deliver means sent, not shown.
 */
#include "platform/gtk/DbusNotifications.h"

#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"

#include <gio/gio.h>

namespace oriole::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// Questions to the bus itself are answered at once; the limit only guards against a stuck bus.
constexpr int kBusTimeoutMs = 2000;

GObjectPtr<GDBusConnection> sessionBus(GErrorPtr& error) {
    return GObjectPtr<GDBusConnection>(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, GErrorOut(error)));
}

// A question to the bus daemon; none when it fails.
GVariantPtr askBus(GDBusConnection* bus, const char* method, GVariant* parameters,
                   const char* replyType) {
    // The reply must match replyType, or the call counts as failed; the error is dropped, so
    // callers see only a null reply.
    return GVariantPtr(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        parameters, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr,
        nullptr));
}

bool serviceRuns(GDBusConnection* bus) {
    // True only while some process owns the service name; a missing or malformed reply reads as
    // false.
    GVariantPtr reply = askBus(bus, "NameHasOwner", g_variant_new("(s)", kService), "(b)");
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

bool serviceStartable(GDBusConnection* bus) {
    // A service the bus can activate is started by the first call to it, so it counts as available
    // too.
    GVariantPtr reply = askBus(bus, "ListActivatableNames", nullptr, "(as)");
    if (!reply) return false;
    GStrvPtr names;
    {
        gchar** raw = nullptr;
        // The "^as" form hands over a newly allocated string array, which names then frees.
        g_variant_get(reply.get(), "(^as)", &raw);
        names.reset(raw);
    }
    return names && g_strv_contains(names.get(), kService);
}

// Text the bus carries: valid UTF-8, cut at a character boundary to the size limit.
std::string busText(const std::string& text) {
    std::string valid =
        takeString(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    if (valid.size() <= DbusNotifications::kMaxTextBytes) return valid;
    // The cut keeps whole characters only. With a limit of 10, if byte 10 starts a character, ten
    // bytes stay; if bytes 9 and 10 are one two-byte character, nine bytes stay.
    const char* cut =
        g_utf8_find_prev_char(valid.data(), valid.data() + DbusNotifications::kMaxTextBytes + 1);
    valid.resize(cut ? static_cast<std::size_t>(cut - valid.data()) : 0);
    return valid;
}

// Runs when Notify completes; the returned notification id is unused.
void notifyAnswered(GObject* source, GAsyncResult* result, gpointer) {
    GErrorPtr error;
    GVariantPtr reply(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, GErrorOut(error)));
    if (reply) return;
    try {
        log::warn("notify: the notification service answered: {}",
                  error ? error->message : "unknown error");
    } catch (...) {
        // Nothing leaves a GLib callback.
    }
}

}  // namespace

bool DbusNotifications::available() {
    GErrorPtr error;
    auto bus = sessionBus(error);
    return bus && (serviceRuns(bus.get()) || serviceStartable(bus.get()));
}

std::string DbusNotifications::deliver(const std::string& title, const std::string& body) {
    GErrorPtr error;
    auto bus = sessionBus(error);
    // Any non-empty return is the reason the notification was not sent.
    if (!bus) return error ? error->message : "no session bus";
    if (g_dbus_connection_is_closed(bus.get())) return "the session bus connection is closed";
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The desktop's sound for a new message, and the entry that names the application.
    g_variant_builder_add(&hints, "{sv}", "sound-name",
                          g_variant_new_string("message-new-instant"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(busText(desktopId_).c_str()));
    const std::string summary = busText(title);
    const std::string text = busText(body);
    const std::string app = busText(applicationName_);
    // Notify takes no actions, so the list holds only its terminating null; the hints builder is
    // ended by g_variant_new, which takes its contents.
    const gchar* const noActions[] = {nullptr};
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
    g_dbus_connection_call(bus.get(), kService, kPath, kService, "Notify",
                           g_variant_new("(susss^asa{sv}i)", app.c_str(), 0u, "", summary.c_str(),
                                         text.c_str(), noActions, &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           notifyAnswered, nullptr);
    // The service's refusal, if any, arrives later and is only logged.
    return "";
}

}  // namespace oriole::gtk
