#include "platform/gtk/LauncherBadge.h"

#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"

#include <gio/gio.h>

#include <charconv>

namespace oriole::gtk {
namespace {

constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";

// An object path element of the id: letters and digits kept, every other byte "_".
std::string pathElement(const std::string& id) {
    // Example: "org.example-App" gives "org_example_App". An empty id gives "_", because an object
    // path element may not be empty.
    std::string element;
    for (const char c : id) element += g_ascii_isalnum(c) ? c : '_';
    return element.empty() ? "_" : element;
}

}  // namespace

LauncherBadge::LauncherBadge(std::string desktopId)
    : appURI_("application://" + desktopId + ".desktop"),
      objectPath_("/com/canonical/unity/launcherentry/" + pathElement(desktopId)) {}

// std::from_chars accepts a leading minus, so that case is rejected separately; trailing text, a
// plus sign, spaces or overflow also give none. Examples: "007" gives 7, while "-0", "5a" and " 5"
// give none.
std::optional<std::int64_t> LauncherBadge::badgeCount(const std::optional<std::string>& label) {
    if (!label || label->empty()) return std::nullopt;
    std::int64_t count = 0;
    const char* end = label->data() + label->size();
    const auto [stop, error] = std::from_chars(label->data(), end, count);
    if (error != std::errc() || stop != end || (*label)[0] == '-') return std::nullopt;
    return count;
}

// Publishes on every call, even when the label is unchanged.
void LauncherBadge::setBadgeLabel(const std::optional<std::string>& label) {
    label_ = label;
    publish();
}

// Fetches the session bus on each publish. Example: label "12" sends count 12 with count-visible
// true, while "new" or no label sends count 0 with count-visible false.
void LauncherBadge::publish() const {
    GErrorPtr error;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, GErrorOut(error)));
    if (!bus) {
        log::warn("badge: no session bus: {}", error ? error->message : "unknown error");
        return;
    }
    const auto count = badgeCount(label_);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
    g_variant_builder_add(&properties, "{sv}", "count-visible",
                          g_variant_new_boolean(count.has_value()));
    // A null destination broadcasts the signal to any listener on the bus. A failure is only
    // logged.
    if (!g_dbus_connection_emit_signal(
            bus.get(), nullptr, objectPath_.c_str(), kInterface, "Update",
            g_variant_new("(sa{sv})", appURI_.c_str(), &properties), GErrorOut(error)))
        log::warn("badge: the launcher signal was not sent: {}",
                  error ? error->message : "unknown error");
}

}  // namespace oriole::gtk
