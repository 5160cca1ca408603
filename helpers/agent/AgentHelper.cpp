// oriole-agent-helper: the shell's own agent helper. It owns its name on the D-Bus session bus
// (started by D-Bus activation from its service file) and answers every message sent to its
// processMessage with one JSON text: {success, info, received}, `received` being the message
// as it arrived. Message types:
//   "HTTP_QUEST"  GET of ms_obj.url (http or https); info = the response body, or what failed
//   "PING"        info = "PONG"
//   anything else success false
// It runs until the bus goes or its name is taken from it.
#include "core/agent/AgentHelperProtocol.h"
#include "core/runtime/GlibPtr.h"
#include "platform/gtk/SoupHttpClient.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace {

using nlohmann::json;
using oriole::GErrorOut;
using oriole::GErrorPtr;

// Requests under way at most; beyond them a message is answered at once with a failure.
constexpr std::size_t kMaxRequests = 64;
// Cap on a response body, 8 MiB (8 << 20 bytes). It is handed to the HTTP client together with the
// deadline below.
constexpr std::size_t kMaxBodyBytes = std::size_t{8} << 20;
// Seconds the HTTP client gives a request; passed to the client along with the body cap.
constexpr unsigned kDeadlineSeconds = 60;

// State the bus callbacks share through their user-data pointer. It lives on main's stack for the
// whole time the loop runs.
struct Helper {
    GMainLoop* loop = nullptr;
    int status = 0;
    std::unique_ptr<oriole::gtk::SoupHttpClient> http;
    // Requests under way. It is raised before a GET starts and lowered in that GET's completion,
    // and checked against kMaxRequests.
    std::size_t requests = 0;
};

void answer(GDBusMethodInvocation* invocation, const json& reply) {
    // The replace handler turns invalid UTF-8, which a response body may hold, into replacement
    // characters instead of throwing.
    const std::string text = reply.dump(-1, ' ', false, json::error_handler_t::replace);
    // Every path in this file answers an invocation once, and always through this function.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", text.c_str()));
}

json replyTo(const json& received, bool success, const std::string& info) {
    return {{"success", success}, {"info", info}, {"received", received}};
}

void httpQuest(Helper& helper, GDBusMethodInvocation* invocation, const json& message) {
    // at() is reached only after contains() has found the key.
    const json* object = message.contains("ms_obj") ? &message.at("ms_obj") : nullptr;
    if (!object || !object->is_object() || !object->contains("url") ||
        !object->at("url").is_string())
        return answer(invocation, replyTo(message, false, "ms_obj.url is not a text"));
    if (helper.requests >= kMaxRequests)
        return answer(invocation, replyTo(message, false, "too many requests under way"));
    // The message is captured by copy because the completion runs after this call has returned;
    // the invocation stays unanswered until then.
    ++helper.requests;
    helper.http->get(object->at("url").get<std::string>(),
                     [&helper, invocation, message](const oriole::platform::HttpResponse& r) {
                         --helper.requests;
                         // A body means success, with the body as info; otherwise the client's
                         // error text becomes the info.
                         answer(invocation, r.body ? replyTo(message, true, *r.body)
                                                   : replyTo(message, false, r.error));
                     });
}

void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto& helper = *static_cast<Helper*>(data);
    const gchar* text = nullptr;
    // The "&s" format borrows the string from parameters instead of copying it.
    g_variant_get(parameters, "(&s)", &text);
    // The non-throwing parse: text that is not JSON becomes a discarded value rather than an
    // exception.
    const json message = json::parse(text ? text : "", nullptr, false);
    try {
        if (message.is_discarded() || !message.is_object())
            return answer(invocation, replyTo(nullptr, false, "the message is not a JSON object"));
        // A missing ms_type reads as null, and a ms_type that is not a string never equals the
        // names below; both end as "unknown ms_type".
        const json type = message.value("ms_type", json());
        if (type == "HTTP_QUEST") return httpQuest(helper, invocation, message);
        if (type == "PING") return answer(invocation, replyTo(message, true, "PONG"));
        answer(invocation, replyTo(message, false, "unknown ms_type"));
    } catch (const std::exception& e) {
        answer(invocation, replyTo(message, false, e.what()));
    }
}

void onBusAcquired(GDBusConnection* connection, const gchar*, gpointer data) {
    // Parsed once and kept for the life of the process, so a later bus acquisition reuses the same
    // node.
    static GDBusNodeInfo* node =
        g_dbus_node_info_new_for_xml(oriole::agent::kIntrospectionXML, nullptr);
    static const GDBusInterfaceVTable vtable = {onMethodCall, nullptr, nullptr, {}};
    GErrorPtr error;
    if (!node || !g_dbus_connection_register_object(
                     connection, oriole::agent::kObjectPath,
                     g_dbus_node_info_lookup_interface(node, oriole::agent::kInterface), &vtable,
                     data, nullptr, GErrorOut(error))) {
        std::fprintf(stderr, "oriole-agent-helper: cannot export its object: %s\n",
                     error ? error->message : "unknown");
        auto& helper = *static_cast<Helper*>(data);
        // A helper that cannot export its object ends with status 1.
        helper.status = 1;
        g_main_loop_quit(helper.loop);
    }
}

void onNameLost(GDBusConnection* connection, const gchar* name, gpointer data) {
    auto& helper = *static_cast<Helper*>(data);
    // A null connection means the bus could not be reached or has gone; otherwise another program
    // holds the name.
    if (connection)
        std::fprintf(stderr, "oriole-agent-helper: %s belongs to another program\n", name);
    else
        std::fprintf(stderr, "oriole-agent-helper: no session bus (any more)\n");
    helper.status = 1;
    g_main_loop_quit(helper.loop);
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = oriole::agent::kDefaultServiceName;
    if (argc == 3 && std::strcmp(argv[1], "--name") == 0) {
        name = argv[2];
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: oriole-agent-helper [--name BUS_NAME]\n");
        return 2;
    }
    // Only a well-known name is accepted; unique names, which begin with ':', are assigned by the
    // bus itself.
    if (!g_dbus_is_name(name.c_str()) || g_dbus_is_unique_name(name.c_str())) {
        std::fprintf(stderr, "oriole-agent-helper: %s is no well-known bus name\n", name.c_str());
        return 2;
    }
    // With SIGPIPE ignored, a write to a closed connection returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    Helper helper;
    oriole::GMainLoopPtr loop(g_main_loop_new(nullptr, FALSE));
    helper.loop = loop.get();
    helper.http = std::make_unique<oriole::gtk::SoupHttpClient>(kMaxBodyBytes, kDeadlineSeconds);
    auto quit = +[](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
    };
    g_unix_signal_add(SIGTERM, quit, loop.get());
    g_unix_signal_add(SIGINT, quit, loop.get());
    const guint owner =
        g_bus_own_name(G_BUS_TYPE_SESSION, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                       onBusAcquired, nullptr, onNameLost, &helper, nullptr);
    g_main_loop_run(loop.get());
    // After the loop ends, the name is given up first, then the HTTP client is released while the
    // loop still exists.
    g_bus_unown_name(owner);
    helper.http.reset();
    return helper.status;
}
