// Web-process extension: publishes the bridge root into every frame and carries each call
// to the UI process over one Unix-domain socket, synchronously.
#include "core/BridgeProtocol.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr const char kPrelude[] =
#include "webext/Prelude.js.inc"
    ;

std::string g_socketName;
int g_fd = -1;
guint64 g_nextFunction = 1;
std::map<guint64, JSCValue*> g_functions;  // kept script functions, one reference each

bool ensureConnected() {
    if (g_fd >= 0) return true;
    if (g_socketName.empty()) return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, g_socketName.data(),
                std::min(g_socketName.size(), sizeof(address.sun_path) - 2));
    const socklen_t length = offsetof(sockaddr_un, sun_path) + 1 + g_socketName.size();
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(fd);
        return false;
    }
    g_fd = fd;
    return true;
}

void disconnect() {
    if (g_fd >= 0) close(g_fd);
    g_fd = -1;
}

constexpr const char kLost[] = "{\"error\":\"the bridge to the application is not available\"}";

// The one path from page script to native code: a request out, its answer back.
char* sendRequest(const char* request, gpointer) {
    if (!request || !ensureConnected()) return g_strdup(kLost);
    std::string answer;
    if (!oriole::bridge::sendFrame(g_fd, request) || !oriole::bridge::receiveFrame(g_fd, answer)) {
        disconnect();
        return g_strdup(kLost);
    }
    return g_strndup(answer.data(), answer.size());
}

void sendNotice(const std::string& notice) {
    if (!ensureConnected()) return;
    if (!oriole::bridge::sendFrame(g_fd, notice)) disconnect();
}

guint64 keepFunction(JSCValue* function, gpointer) {
    const guint64 id = g_nextFunction++;
    g_functions[id] = JSC_VALUE(g_object_ref(function));
    return id;
}

void installBridge(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* factory = jsc_context_evaluate_with_source_uri(context, kPrelude, -1,
                                                             "oriole://bridge/prelude.js", 1);
    JSCValue* send = jsc_value_new_function(context, nullptr, G_CALLBACK(sendRequest), nullptr,
                                            nullptr, G_TYPE_STRING, 1, G_TYPE_STRING);
    JSCValue* keep = jsc_value_new_function(context, nullptr, G_CALLBACK(keepFunction), nullptr,
                                            nullptr, G_TYPE_UINT64, 1, JSC_TYPE_VALUE);
    JSCValue* result = nullptr;
    if (factory && jsc_value_is_function(factory)) {
        result = jsc_value_function_call(
            factory, JSC_TYPE_VALUE, send, JSC_TYPE_VALUE, keep, G_TYPE_DOUBLE,
            static_cast<double>(webkit_web_page_get_id(page)), G_TYPE_BOOLEAN,
            webkit_frame_is_main_frame(frame), G_TYPE_NONE);
    }
    if (JSCException* exception = jsc_context_get_exception(context)) {
        g_warning("bridge: could not publish the bridge in %s: %s", webkit_frame_get_uri(frame),
                  jsc_exception_get_message(exception));
        jsc_context_clear_exception(context);
    }
    for (JSCValue* v : {factory, send, keep, result})
        if (v) g_object_unref(v);
    g_object_unref(context);
}

void onConsoleMessage(WebKitWebPage* page, WebKitConsoleMessage* message, gpointer) {
    const char* source = webkit_console_message_get_source_id(message);
    const char* text = webkit_console_message_get_text(message);
    std::string notice =
        "{\"op\":\"console\",\"page\":" + std::to_string(webkit_web_page_get_id(page)) +
        ",\"sourceURL\":";
    // JSON-quote the two texts by hand: the extension carries no JSON library.
    auto quote = [](const char* s) {
        std::string out = "\"";
        for (const char* p = s ? s : ""; *p; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '\\')
                out += '\\', out += static_cast<char>(c);
            else if (c < 0x20) {
                char buffer[8];
                g_snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else
                out += static_cast<char>(c);
        }
        return out + "\"";
    };
    notice += quote(source) +
              ",\"lineNumber\":" + std::to_string(webkit_console_message_get_line(message)) +
              ",\"message\":" + quote(text) + "}";
    sendNotice(notice);
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    if (g_signal_lookup("console-message-sent", WEBKIT_TYPE_WEB_PAGE))
        g_signal_connect(page, "console-message-sent", G_CALLBACK(onConsoleMessage), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* userData) {
    if (userData && g_variant_is_of_type(const_cast<GVariant*>(userData), G_VARIANT_TYPE_STRING))
        g_socketName = g_variant_get_string(const_cast<GVariant*>(userData), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(installBridge), nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
}
