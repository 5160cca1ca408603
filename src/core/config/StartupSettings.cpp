/*
 * Turns the AppExInfo dictionary into StartupSettings and derives the start page from them. read
 * visits each key through one local helper that touches only keys the dictionary holds, so a null
 * or non-object dictionary yields all defaults. The remaining functions work only on their
 * arguments. documentRoot and chooseStartPage choose between the user's public folder and the
 * bundle defaults. formatWithPort puts the port into one printf-style conversion, and the log-line
 * and URL helpers map a mode or a port to text.
 */
#include "core/config/StartupSettings.h"

#include "core/config/JsonFile.h"
#include "core/script/ValueConv.h"

#include <cctype>

namespace oriole {

StartupSettings StartupSettings::read(
    const nlohmann::json* appEx, const std::function<std::string(const std::string&)>& expand) {
    StartupSettings s;
    // dictionaryHasKey answers false for a null, absent or non-object dictionary. That is what
    // makes the dereference in `at` reachable only on an object that holds the key.
    auto has = [&](const char* key) { return dictionaryHasKey(key, appEx); };
    auto at = [&](const char* key) -> const nlohmann::json& { return (*appEx)[key]; };

    // Each key on its own: a value of the wrong shape is logged and leaves that key's default.
    auto read = [&](const char* key, auto&& store) {
        if (has(key)) readKeyOrDefault([&] { store(at(key), key); });
    };
    // Each field is assigned only after its conversion returns, so a conversion that throws leaves
    // the field's earlier value in place.
    read("enableShouldTerminateAfterLastWindowClosed", [&](const auto& v, const char* key) {
        s.enableShouldTerminateAfterLastWindowClosed = boolValue(v, key);
    });
    read("enableSpecPublic",
         [&](const auto& v, const char* key) { s.enableSpecPublic = boolValue(v, key); });
    read("userSpecPublic",
         [&](const auto& v, const char* key) { s.userSpecPublic = expand(textValue(v, key)); });
    read("enableHttpServer",
         [&](const auto& v, const char* key) { s.enableHttpServer = boolValue(v, key); });
    read("onlyBuildInServer",
         [&](const auto& v, const char* key) { s.onlyBuildInServer = boolValue(v, key); });
    read("serverPort", [&](const auto& v, const char* key) {
        s.serverPort = static_cast<std::uint16_t>(unsignedValue(v, key));
    });
    read("startPage",
         [&](const auto& v, const char* key) { s.startPage = expand(textValue(v, key)); });
    read("enableAppScheme",
         [&](const auto& v, const char* key) { s.enableAppScheme = boolValue(v, key); });
    // Not read by the start-up steps themselves: it widens which pages get the bridge.
    read("bridgeOrigins", [&](const auto& v, const char* key) {
        // A single text is accepted as a one-element list.
        if (v.is_string()) return void(s.bridgeOrigins = {v.template get<std::string>()});
        if (!v.is_array())
            throw BadValue(std::string(key) + " of type " + v.type_name() +
                           " is not a list of texts");
        // Entries are collected in a local vector and moved in at the end. One bad entry therefore
        // leaves the whole list at its default.
        std::vector<std::string> origins;
        for (const auto& entry : v) origins.push_back(textValue(entry, key));
        s.bridgeOrigins = std::move(origins);
    });
    return s;
}

std::string documentRoot(const StartupSettings& s, const std::string& bundlePublic) {
    return s.enableSpecPublic && !s.userSpecPublic.empty() ? s.userSpecPublic : bundlePublic;
}

const char* startModeLogLine(StartMode mode) {
    switch (mode) {
        case StartMode::BuiltInServer:
            return "[0x0001] 启动带有http://localhost:端口的服务器地址!";
        case StartMode::ExternalServer:
            return "[0x0002] 使用外部的HttpServer, 引用启动网页地址不变";
        case StartMode::AppScheme:
            return "[0x0004] app scheme: the page is served as app://<bundle id>/, no HttpServer";
        case StartMode::NoServer:
            break;
    }
    // NoServer breaks out of the switch, so it gets this final line.
    return "[0x0003] 不使用HttpServer";
}

std::string builtInServerURL(std::uint16_t port) {
    return "http://localhost:" + std::to_string(port) + "/index.html";
}

std::string formatWithPort(const std::string& format, std::uint16_t port) {
    std::string out;
    bool used = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        // "%%" is consumed as a pair, so in "100%%" no conversion is seen.
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < format.size() && (format[j] == 'h' || format[j] == 'l')) ++j;
        // Length letters h and l are skipped first, so "%u", "%hu" and "%lld" each count as an
        // integer conversion.
        const bool integer =
            j < format.size() && (format[j] == 'u' || format[j] == 'd' || format[j] == 'i');
        if (integer && !used) {
            out += std::to_string(port);
            used = true;
            i = j;
        } else {
            out += format[i];
        }
    }
    return out;
}

std::string chooseStartPage(const StartupSettings& s, StartMode mode, std::uint16_t port,
                            const FileTests& tests) {
    // Without a configured start page, the default relative page is used.
    std::string candidate = s.startPage.value_or("public/index.html");
    // The port is substituted only in external-server mode, and only into a configured page. The
    // default page has no conversion in it.
    if (mode == StartMode::ExternalServer && s.startPage)
        candidate = formatWithPort(*s.startPage, port);
    // When it is enabled and not empty, the user's public folder overrides the page. With folder
    // "/srv/site" as a directory and no startPage, the page becomes "/srv/site/public/index.html".
    if (s.enableSpecPublic && !s.userSpecPublic.empty()) {
        const std::string& spec = s.userSpecPublic;
        if (tests.isDir(spec)) {
            candidate = spec + "/" + candidate;
        } else if (tests.isFile(spec) || spec.rfind("http://", 0) == 0 ||
                   spec.rfind("file://", 0) == 0 || spec.rfind("https://", 0) == 0) {
            // A file or a URL replaces the candidate entirely. A folder value that is none of
            // these leaves the candidate unchanged.
            candidate = spec;
        }
    }
    return candidate;
}

}  // namespace oriole
