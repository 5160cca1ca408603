// Web-process extension: publishes the bridge root into the frames of the application's own
// documents and carries each call to the UI process over one Unix-domain socket, synchronously.
#include "core/config/AppOrigins.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/SecureRandom.h"
#include "core/script/BridgeProtocol.h"

#include <JavaScriptCore/JavaScript.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char kPrelude[] =
#include "webext/Prelude.js.inc"
    ;

std::string g_socketName;
WebKitWebExtension* g_extension = nullptr;
// The documents that are the application's own; only their frames get the bridge.
oriole::AppOrigins g_appOrigins;
// A world of the extension's own, where page script cannot reach the objects it reads.
WebKitScriptWorld* g_lineageWorld = nullptr;
// Each page talks over its own connection, which the UI process binds to that page.
std::map<guint64, int> g_channels;
// The page of each frame context the bridge was installed in.
std::map<JSGlobalContextRef, guint64> g_contextPages;
guint64 g_nextFunction = 1;
// A script function the page handed to native code: protected, with its context retained,
// until native code releases it.
struct KeptFunction {
    JSGlobalContextRef context;
    JSValueRef function;
};
std::map<guint64, KeptFunction> g_functions;
// Per frame context: the prelude's {revive, marshal} helpers, protected while the context lives.
std::map<JSGlobalContextRef, JSObjectRef> g_helpers;

void dropChannel(guint64 pageId) {
    auto it = g_channels.find(pageId);
    if (it == g_channels.end()) return;
    close(it->second);
    g_channels.erase(it);
}

int connectToShell() {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t size = std::min(g_socketName.size(), sizeof(address.sun_path) - 2);
    std::memcpy(address.sun_path + 1, g_socketName.data(), size);
    const socklen_t length = offsetof(sockaddr_un, sun_path) + 1 + size;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The page's connection, made on first use. The page proves it owns the connection by
// sending the same fresh nonce to its web view through the engine's own channel, which only
// this process can do for this page; the UI process answers nothing on the connection until
// the two meet.
int channelFor(guint64 pageId) {
    if (auto it = g_channels.find(pageId); it != g_channels.end()) return it->second;
    WebKitWebPage* page =
        g_extension ? webkit_web_extension_get_page(g_extension, pageId) : nullptr;
    if (!page || g_socketName.empty()) return -1;
    const std::string nonce = oriole::randomHex(16);
    if (nonce.empty()) return -1;
    const int fd = connectToShell();
    if (fd < 0) return -1;
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new("oriole.bind", g_variant_new_string(nonce.c_str())), nullptr,
        nullptr, nullptr);
    if (!oriole::bridge::sendFrame(fd, "{\"op\":\"bind\",\"nonce\":\"" + nonce + "\"}")) {
        close(fd);
        return -1;
    }
    g_channels[pageId] = fd;
    return fd;
}

constexpr const char kLost[] = "{\"error\":\"the bridge to the application is not available\"}";

void sendNotice(guint64 pageId, const std::string& notice) {
    const int fd = channelFor(pageId);
    if (fd >= 0 && !oriole::bridge::sendFrame(fd, notice)) dropChannel(pageId);
}

// UTF-8 of a script string, appended to `out`. A lone surrogate becomes U+FFFD, as
// String.prototype.toWellFormed makes it. Sized exactly first: the engine's own conversion
// wants a buffer three times the length, which costs more than the conversion for long texts.
void appendUtf8(JSStringRef text, std::string& out) {
    const JSChar* units = JSStringGetCharactersPtr(text);
    const std::size_t length = JSStringGetLength(text);
    auto isHigh = [](JSChar u) { return u >= 0xD800 && u <= 0xDBFF; };
    auto isLow = [](JSChar u) { return u >= 0xDC00 && u <= 0xDFFF; };
    std::size_t size = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const JSChar u = units[i];
        if (u < 0x80)
            size += 1;
        else if (u < 0x800)
            size += 2;
        else if (isHigh(u) && i + 1 < length && isLow(units[i + 1]))
            size += 4, ++i;
        else
            size += 3;
    }
    std::size_t at = out.size();
    out.resize(at + size);
    auto* p = reinterpret_cast<unsigned char*>(out.data() + at);
    for (std::size_t i = 0; i < length; ++i) {
        std::uint32_t c = units[i];
        if (c < 0x80) {
            *p++ = static_cast<unsigned char>(c);
            continue;
        }
        if (isHigh(c) && i + 1 < length && isLow(units[i + 1]))
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        if (c < 0x800) {
            *p++ = static_cast<unsigned char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            *p++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *p++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        } else {
            *p++ = static_cast<unsigned char>(0xF0 | (c >> 18));
            *p++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            *p++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        }
        *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
}

std::string toUtf8(JSContextRef context, JSValueRef value, JSValueRef* exception) {
    JSStringRef text = JSValueToStringCopy(context, value, exception);
    if (!text) return {};
    std::string out;
    appendUtf8(text, out);
    JSStringRelease(text);
    return out;
}

JSValueRef makeString(JSContextRef context, const char* text) {
    JSStringRef string = JSStringCreateWithUTF8CString(text);
    JSValueRef value = JSValueMakeString(context, string);
    JSStringRelease(string);
    return value;
}

// A script string of UTF-8 that may hold NUL characters. The UI process sends valid UTF-8;
// anything else would become U+FFFD.
JSValueRef makeStringOfBytes(JSContextRef context, std::string_view bytes) {
    std::vector<JSChar> units;
    units.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            units.push_back(b);
            ++p;
            continue;
        }
        const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
        std::uint32_t c = extra == 3 ? b & 0x07 : extra == 2 ? b & 0x0F : b & 0x1F;
        if (extra < 0 || end - p <= extra) {
            units.push_back(0xFFFD);
            ++p;
            continue;
        }
        for (int k = 1; k <= extra; ++k) c = (c << 6) | (p[k] & 0x3F);
        p += extra + 1;
        if (c >= 0x10000) {
            units.push_back(static_cast<JSChar>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<JSChar>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<JSChar>(c));
        }
    }
    JSStringRef string = JSStringCreateWithCharacters(units.data(), units.size());
    JSValueRef value = JSValueMakeString(context, string);
    JSStringRelease(string);
    return value;
}

// The answer as the prelude takes it: the JSON text, or [JSON text, result text] when the
// result came as bulk text.
JSValueRef answerValue(JSContextRef context, const std::string& answer) {
    const auto [json, bulk] = oriole::bridge::splitBulk(answer);
    if (json.size() == answer.size()) return makeString(context, answer.c_str());
    const JSValueRef parts[] = {makeString(context, std::string(json).c_str()),
                                makeStringOfBytes(context, bulk)};
    return JSObjectMakeArray(context, 2, parts, nullptr);
}

// The request as sent: its JSON, then the bulk texts the prelude passed after it.
std::string requestFrame(JSContextRef context, size_t argc, const JSValueRef argv[],
                         JSValueRef* exception) {
    std::string frame = toUtf8(context, argv[0], exception);
    if (argc > 1) frame += '\0';
    for (size_t i = 1; i < argc; ++i) {
        JSStringRef text = JSValueToStringCopy(context, argv[i], exception);
        if (!text) return {};
        const std::size_t lengthAt = frame.size();
        frame.append(4, '\0');
        appendUtf8(text, frame);
        JSStringRelease(text);
        const auto size = static_cast<std::uint32_t>(frame.size() - lengthAt - 4);
        for (int k = 0; k < 4; ++k)
            frame[lengthAt + k] = static_cast<char>((size >> (8 * k)) & 0xff);
    }
    return frame;
}

// The one path from page script to native code: a request out, its answer back. The C
// interface of the script engine keeps this path short.
JSValueRef sendRequest(JSContextRef context, JSObjectRef, JSObjectRef, size_t argc,
                       const JSValueRef argv[], JSValueRef* exception) {
    const auto page = g_contextPages.find(JSContextGetGlobalContext(context));
    const int fd = argc < 1 || page == g_contextPages.end() ? -1 : channelFor(page->second);
    if (fd < 0) return makeString(context, kLost);
    const std::string request = requestFrame(context, argc, argv, exception);
    std::string answer;
    if (!oriole::bridge::sendFrame(fd, request) || !oriole::bridge::receiveFrame(fd, answer)) {
        dropChannel(page->second);
        return makeString(context, kLost);
    }
    return answerValue(context, answer);
}

// Keeps a script function the page handed to native code, protected until released.
JSValueRef keepFunction(JSContextRef context, JSObjectRef, JSObjectRef, size_t argc,
                        const JSValueRef argv[], JSValueRef*) {
    if (argc < 1) return JSValueMakeNull(context);
    const guint64 id = g_nextFunction++;
    JSGlobalContextRef global = JSContextGetGlobalContext(context);
    JSGlobalContextRetain(global);
    JSValueProtect(global, argv[0]);
    g_functions[id] = {global, argv[0]};
    return JSValueMakeNumber(context, static_cast<double>(id));
}

void releaseFunction(guint64 id) {
    auto it = g_functions.find(id);
    if (it == g_functions.end()) return;
    JSValueUnprotect(it->second.context, it->second.function);
    JSGlobalContextRelease(it->second.context);
    g_functions.erase(it);
}

// release([ids]) from the prelude: functions native code did not keep.
JSValueRef releaseFunctions(JSContextRef context, JSObjectRef, JSObjectRef, size_t argc,
                            const JSValueRef argv[], JSValueRef*) {
    if (argc < 1 || !JSValueIsObject(context, argv[0])) return JSValueMakeUndefined(context);
    JSObjectRef list = JSValueToObject(context, argv[0], nullptr);
    JSStringRef lengthName = JSStringCreateWithUTF8CString("length");
    const double length =
        JSValueToNumber(context, JSObjectGetProperty(context, list, lengthName, nullptr), nullptr);
    JSStringRelease(lengthName);
    for (unsigned i = 0; i < length && i < 100000; ++i)
        releaseFunction(static_cast<guint64>(JSValueToNumber(
            context, JSObjectGetPropertyAtIndex(context, list, i, nullptr), nullptr)));
    return JSValueMakeUndefined(context);
}

JSGlobalContextRef mainFrameContext(WebKitWebPage* page) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return webkit_frame_get_javascript_context_for_script_world(
        webkit_web_page_get_main_frame(page), webkit_script_world_get_default());
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void logCallbackException(JSContextRef context, JSValueRef exception) {
    const std::string message = toUtf8(context, exception, nullptr);
    g_message("bridge: a callback threw: %s", message.c_str());
}

// evalInPage(text) from the prelude: evaluates a callback in the calling page's main frame,
// as the UI process would have done outside a call. Its exceptions stay in the page's console.
JSValueRef evaluateInMainFrame(JSContextRef context, JSObjectRef, JSObjectRef, size_t argc,
                               const JSValueRef argv[], JSValueRef*) {
    const auto page = g_contextPages.find(JSContextGetGlobalContext(context));
    WebKitWebPage* webPage = page == g_contextPages.end() || !g_extension
                                 ? nullptr
                                 : webkit_web_extension_get_page(g_extension, page->second);
    if (argc < 1 || !webPage) return JSValueMakeUndefined(context);
    JSGlobalContextRef main = mainFrameContext(webPage);
    if (!main) return JSValueMakeUndefined(context);
    JSStringRef script = JSValueToStringCopy(context, argv[0], nullptr);
    if (!script) return JSValueMakeUndefined(context);
    JSValueRef exception = nullptr;
    JSEvaluateScript(main, script, nullptr, nullptr, 1, &exception);
    JSStringRelease(script);
    if (exception) logCallbackException(main, exception);
    return JSValueMakeUndefined(context);
}

// The UI process calls the page's global function `name` with a long JSON argument: as
// evaluating "name(argument);" in the main frame would, with the argument parsed as JSON
// rather than compiled as script.
void callNamedInMainFrame(WebKitWebPage* page, const char* name, std::string_view json) {
    JSGlobalContextRef main = mainFrameContext(page);
    if (!main) return;
    const std::string text(json);
    JSStringRef argumentText = JSStringCreateWithUTF8CString(text.c_str());
    JSValueRef argument = JSValueMakeFromJSONString(main, argumentText);
    JSStringRelease(argumentText);
    if (!argument) {
        g_message("bridge: a callback's argument is not JSON");
        return;
    }
    JSStringRef parameter = JSStringCreateWithUTF8CString("orioleCallbackArgument");
    const std::string source = std::string(name) + "(orioleCallbackArgument);";
    JSStringRef body = JSStringCreateWithUTF8CString(source.c_str());
    JSValueRef exception = nullptr;
    JSObjectRef call =
        JSObjectMakeFunction(main, nullptr, 1, &parameter, body, nullptr, 1, &exception);
    JSStringRelease(parameter);
    JSStringRelease(body);
    if (call) JSObjectCallAsFunction(main, call, nullptr, 1, &argument, &exception);
    if (exception) logCallbackException(main, exception);
}

JSValueRef callHelper(JSGlobalContextRef context, const char* name, JSValueRef argument,
                      JSValueRef* exception) {
    auto it = g_helpers.find(context);
    if (it == g_helpers.end()) return nullptr;
    JSStringRef property = JSStringCreateWithUTF8CString(name);
    JSValueRef helper = JSObjectGetProperty(context, it->second, property, exception);
    JSStringRelease(property);
    if (!helper || !JSValueIsObject(context, helper)) return nullptr;
    return JSObjectCallAsFunction(context, JSValueToObject(context, helper, nullptr), nullptr, 1,
                                  &argument, exception);
}

// Native code calls a kept function: {"fn": id, "args": "<wire JSON of the argument list>"};
// the reply carries {"result": wire} or {"error": text}.
std::string callKeptFunction(guint64 id, const std::string& args) {
    auto it = g_functions.find(id);
    if (it == g_functions.end()) return "{\"error\":\"the function is gone\"}";
    JSGlobalContextRef context = it->second.context;
    JSValueRef exception = nullptr;
    JSValueRef list = callHelper(context, "revive", makeString(context, args.c_str()), &exception);
    std::vector<JSValueRef> values;
    if (list && JSValueIsObject(context, list)) {
        JSObjectRef array = JSValueToObject(context, list, nullptr);
        JSStringRef lengthName = JSStringCreateWithUTF8CString("length");
        const double length = JSValueToNumber(
            context, JSObjectGetProperty(context, array, lengthName, nullptr), nullptr);
        JSStringRelease(lengthName);
        for (unsigned i = 0; i < length && i < 1024; ++i)
            values.push_back(JSObjectGetPropertyAtIndex(context, array, i, nullptr));
    }
    JSValueRef result = nullptr;
    if (!exception && JSValueIsObject(context, it->second.function) &&
        JSObjectIsFunction(context, JSValueToObject(context, it->second.function, nullptr)))
        result = JSObjectCallAsFunction(
            context, JSValueToObject(context, it->second.function, nullptr),
            JSContextGetGlobalObject(context), values.size(), values.data(), &exception);
    if (exception) return "{\"error\":\"the function threw\"}";
    JSValueRef wrapped = JSObjectMake(context, nullptr, nullptr);
    JSStringRef resultName = JSStringCreateWithUTF8CString("result");
    JSObjectSetProperty(context, JSValueToObject(context, wrapped, nullptr), resultName,
                        result ? result : JSValueMakeUndefined(context), 0, nullptr);
    JSStringRelease(resultName);
    JSValueRef text = callHelper(context, "marshal", wrapped, &exception);
    if (!text || exception) return "{\"error\":\"the result cannot be carried\"}";
    return toUtf8(context, text, nullptr);
}

// The nearest document up the frame's parents (then its opener) that does not inherit its
// origin. Reading a parent's location throws when the parent is of another origin, so a frame
// reached this way has the origin of the document answered.
constexpr const char kLineageScript[] = R"((function () {
  var w = window;
  for (var i = 0; i < 64; i++) {
    var href;
    try { href = String(w.location.href); } catch (e) { return ""; }
    if (href !== "" && !/^about:(blank|srcdoc)/i.test(href)) return href;
    var next = null;
    try { next = w.parent !== w ? w.parent : w.opener; } catch (e) { return ""; }
    if (!next || next === w) return "";
    w = next;
  }
  return "";
})())";

// The URL whose origin the frame's document has.
std::string originURLOf(WebKitFrame* frame) {
    const char* uri = webkit_frame_get_uri(frame);
    std::string url = uri ? uri : "";
    if (!oriole::inheritsOrigin(url)) return url;
    oriole::GObjectPtr<JSCContext> context(
        webkit_frame_get_js_context_for_script_world(frame, g_lineageWorld));
    if (!context) return {};
    oriole::GObjectPtr<JSCValue> result(jsc_context_evaluate(context.get(), kLineageScript, -1));
    if (!result || !jsc_value_is_string(result.get())) return {};
    oriole::GCharPtr text(jsc_value_to_string(result.get()));
    return text ? text.get() : "";
}

bool isApplicationDocument(WebKitFrame* frame) {
    if (g_appOrigins.allowsEverything()) return true;
    const std::string url = originURLOf(frame);
    if (g_appOrigins.allows(url)) return true;
    const char* own = webkit_frame_get_uri(frame);
    g_message("bridge: not published into %s: not one of the application's origins",
              own && *own ? own : "(no address)");
    return false;
}

void installBridge(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame) {
    if (!isApplicationDocument(frame)) return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context = webkit_frame_get_javascript_context_for_script_world(frame, world);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_contextPages[context] = webkit_web_page_get_id(page);
    JSValueRef exception = nullptr;
    JSStringRef source = JSStringCreateWithUTF8CString(kPrelude);
    JSStringRef uri = JSStringCreateWithUTF8CString("oriole://bridge/prelude.js");
    JSValueRef factory = JSEvaluateScript(context, source, nullptr, uri, 1, &exception);
    JSStringRelease(source);
    JSStringRelease(uri);
    if (factory && !exception && JSValueIsObject(context, factory)) {
        const JSValueRef args[] = {
            JSObjectMakeFunctionWithCallback(context, nullptr, sendRequest),
            JSObjectMakeFunctionWithCallback(context, nullptr, keepFunction),
            JSObjectMakeFunctionWithCallback(context, nullptr, releaseFunctions),
            JSObjectMakeFunctionWithCallback(context, nullptr, evaluateInMainFrame),
            JSValueMakeBoolean(context, webkit_frame_is_main_frame(frame)),
        };
        JSValueRef helpers = JSObjectCallAsFunction(
            context, JSValueToObject(context, factory, nullptr), nullptr, 5, args, &exception);
        if (helpers && !exception && JSValueIsObject(context, helpers)) {
            auto& slot = g_helpers[context];
            if (slot) JSValueUnprotect(context, slot);
            slot = JSValueToObject(context, helpers, nullptr);
            JSValueProtect(context, slot);
        }
    }
    if (exception) {
        const std::string message = toUtf8(context, exception, nullptr);
        g_warning("bridge: could not publish the bridge in %s: %s", webkit_frame_get_uri(frame),
                  message.c_str());
    }
}

void onConsoleMessage(WebKitWebPage* page, WebKitConsoleMessage* message, gpointer) {
    const char* source = webkit_console_message_get_source_id(message);
    const char* text = webkit_console_message_get_text(message);
    std::string notice = "{\"op\":\"console\",\"sourceURL\":";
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
    sendNotice(webkit_web_page_get_id(page), notice);
}

gboolean onUserMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    const char* name = webkit_user_message_get_name(message);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (g_strcmp0(name, "oriole.release") == 0) {
        if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT64))
            releaseFunction(g_variant_get_uint64(parameters));
        return TRUE;
    }
    if (g_strcmp0(name, "oriole.callNamed") == 0) {
        if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(say)"))) {
            const char* function = nullptr;
            GVariant* argument = nullptr;
            g_variant_get(parameters, "(&s@ay)", &function, &argument);
            const oriole::GVariantPtr bytes(argument);
            gsize size = 0;
            const auto* data = static_cast<const char*>(
                g_variant_get_fixed_array(bytes.get(), &size, sizeof(char)));
            callNamedInMainFrame(page, function, std::string_view(data ? data : "", size));
        }
        return TRUE;
    }
    if (g_strcmp0(name, "oriole.call") != 0) return FALSE;
    std::string reply = "{\"error\":\"malformed call\"}";
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ts)"))) {
        guint64 id = 0;
        const char* args = nullptr;
        g_variant_get(parameters, "(t&s)", &id, &args);
        reply = callKeptFunction(id, args ? args : "[]");
    }
    webkit_user_message_send_reply(
        message, webkit_user_message_new("oriole.result", g_variant_new_string(reply.c_str())));
    return TRUE;
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    // The page's connection goes with the page.
    g_object_weak_ref(
        G_OBJECT(page), +[](gpointer id, GObject*) { dropChannel(GPOINTER_TO_SIZE(id)); },
        GSIZE_TO_POINTER(webkit_web_page_get_id(page)));
    g_signal_connect(page, "user-message-received", G_CALLBACK(onUserMessage), nullptr);
    if (g_signal_lookup("console-message-sent", WEBKIT_TYPE_WEB_PAGE))
        g_signal_connect(page, "console-message-sent", G_CALLBACK(onConsoleMessage), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* userData) {
    g_extension = extension;
    // (socket name, origin entries) from the UI process.
    auto* data = const_cast<GVariant*>(userData);
    if (data && g_variant_is_of_type(data, G_VARIANT_TYPE("(sas)"))) {
        oriole::GVariantPtr socketName(g_variant_get_child_value(data, 0));
        oriole::GVariantPtr entries(g_variant_get_child_value(data, 1));
        g_socketName = g_variant_get_string(socketName.get(), nullptr);
        std::vector<std::string> list;
        GVariantIter iter;
        g_variant_iter_init(&iter, entries.get());
        const char* entry = nullptr;
        while (g_variant_iter_next(&iter, "&s", &entry)) list.emplace_back(entry);
        g_appOrigins = oriole::AppOrigins::fromEntries(list);
    }
    g_lineageWorld = webkit_script_world_new();
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(installBridge), nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
}
