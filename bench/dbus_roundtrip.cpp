// Baseline for the agent-helper benchmark: COUNT bare D-Bus method calls, one after another,
// of an agent helper's processMessage with MESSAGE; prints the mean round trip in microseconds.
#include "core/agent/AgentHelperProtocol.h"

#include <gio/gio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// One synchronous call with the message as its only string argument. The reply must be a single
// string, and -1 selects the default timeout. On any failure it prints the error and returns
// false.
bool call(GDBusConnection* bus, const char* service, const char* message) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, service, oriole::agent::kObjectPath, oriole::agent::kInterface, oriole::agent::kMethod,
        g_variant_new("(s)", message), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        &error);
    if (!reply) {
        std::fprintf(stderr, "dbus_roundtrip: %s\n", error->message);
        g_error_free(error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: dbus_roundtrip SERVICE COUNT MESSAGE\n");
        return 2;
    }
    // A COUNT that is not a number reads as 0 and is refused below.
    const int count = std::atoi(argv[2]);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus || count <= 0) return 1;
    // A hundred untimed calls first, so connection set-up and the helper's own start-up stay out
    // of the mean.
    for (int i = 0; i < 100; ++i)
        if (!call(bus, argv[1], argv[3])) return 1;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        if (!call(bus, argv[1], argv[3])) return 1;
    const std::chrono::duration<double, std::micro> spent =
        std::chrono::steady_clock::now() - start;
    // Total time divided by COUNT: for example, 250000 µs over 1000 calls prints 250.00.
    std::printf("%.2f\n", spent.count() / count);
    g_object_unref(bus);
    return 0;
}
