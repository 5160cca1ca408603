/*
 * Exposes application control, desktop hand-offs, application queries and agent-helper connections
 * to the page in a web view, as one script object. initWithWebView builds the object, subscribes
 * it weakly to the desktop's workspace notifications and copies six entries of the bundle's
 * information dictionary into fields that the getters answer. scriptClass builds, once per
 * process, the table that maps each selector to its script name, its operation, its documentation
 * and the answer it gives on failure. Operations reach the desktop through services(), which is
 * null without a desktop, and reach the helpers through helpers(). Text from the page is checked
 * before it is handed on, and sleep, wake and activation notifications come back to the page as
 * events.
 */
#include "bridge/App.h"

#include "bridge/WebViewDelegate.h"
#include "core/Utils.h"
#include "core/agent/AgentHelperRegistry.h"
#include "core/config/Bundle.h"
#include "core/files/FilePath.h"
#include "core/files/SizeText.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "core/script/JSEventHelper.h"
#include "core/script/Reply.h"
#include "core/store/DefaultsStore.h"
#include "platform/Desktop.h"
#include "platform/WebViewHost.h"

#include <arpa/inet.h>
#include <glib.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace oriole::bridge {
namespace {

// Characters of an HTTP token: visible ASCII but the separators.
bool isTokenCharacter(char32_t c) {
    // Control characters, the space and everything from DEL upward are rejected first, so only
    // 0x21 to 0x7E reach the separator search, and the narrowing cast to char keeps the value.
    if (c <= 0x20 || c >= 0x7f) return false;
    return std::string_view("\"(),/:;<=>?@[\\]{}").find(static_cast<char>(c)) ==
           std::string_view::npos;
}

// Text inside a comment: tab, space, visible ASCII but the parentheses and the backslash, and
// the Latin-1 letters and signs (code points 0x80 to 0xFF).
bool isCommentCharacter(char32_t c) {
    // The parentheses and the backslash are handled by the comment scanner itself (nesting and
    // escapes), so a run of plain comment text has to stop on them.
    if (c == '(' || c == ')' || c == '\\') return false;
    return c == '\t' || (c >= 0x20 && c < 0x7f) || (c >= 0x80 && c <= 0xff);
}

// What may follow a backslash inside a comment.
bool isQuotedCharacter(char32_t c) {
    // This is wider than comment text: a backslash may escape a parenthesis or a backslash, so "(a
    // \) b)" stays one comment.
    return c == '\t' || (c >= 0x20 && c < 0x7f) || (c >= 0x80 && c <= 0xff);
}

}  // namespace

// The text is validated as UTF-8 and decoded to code points, so the Latin-1 test in comments
// applies per character and not per byte. It is then scanned left to right with one position
// shared by the lambdas. An empty text fails, because the first product needs at least one token
// character.
bool isUserAgentHeader(const std::string& text) {
    // product *( [spaces] ( product / comment ) ), where a product is token ["/" token] and a
    // comment is "(" text, quoted characters and nested comments ")": the form of the
    // User-Agent header that the engine checks a custom user agent against.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
    glong count = 0;
    // g_utf8_to_ucs4_fast does not check its input, which is why validation comes first; count
    // receives the number of decoded characters.
    std::unique_ptr<gunichar, GFreeDeleter> decoded(
        g_utf8_to_ucs4_fast(text.data(), static_cast<glong>(text.size()), &count));
    const std::u32string s(decoded.get(), decoded.get() + count);
    std::size_t pos = 0;
    // Advances pos over a run of characters that pass the test and reports whether it moved, so a
    // call that consumes nothing counts as a failure.
    auto skipWhile = [&](bool (*test)(char32_t)) {
        const std::size_t start = pos;
        while (pos < s.size() && test(s[pos])) ++pos;
        return pos != start;
    };
    // A slash must be followed by at least one token character: "Foo/1.0" and "Foo" pass, "Foo/"
    // and "/1.0" fail.
    auto product = [&] {
        if (!skipWhile(isTokenCharacter)) return false;
        if (pos < s.size() && s[pos] == '/') {
            ++pos;
            return skipWhile(isTokenCharacter);
        }
        return true;
    };
    // Called only when s[pos] is '(', so the first step raises depth to 1, and the loop ends when
    // depth is back to zero. Trace of "(a (b) c)": depth 1, text, 2, text, 1, text, 0, and the
    // answer is true. "(a" reaches the end with depth 1 and fails.
    auto comment = [&] {
        std::size_t depth = 0;
        do {
            if (pos >= s.size()) return false;
            const char32_t c = s[pos];
            if (c == '(') {
                ++depth, ++pos;
            } else if (c == ')') {
                --depth, ++pos;
            } else if (c == '\\') {
                if (++pos >= s.size() || !isQuotedCharacter(s[pos])) return false;
                ++pos;
            } else if (!skipWhile(isCommentCharacter)) {
                return false;
            }
        } while (depth > 0);
        return true;
    };
    // The text must open with a product, so a leading space or a leading comment fails.
    if (!product()) return false;
    while (pos < s.size()) {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
        if (pos >= s.size()) return false;  // trailing spaces
        // An opening parenthesis selects a comment; anything else has to be another product.
        if (!(s[pos] == '(' ? comment() : product())) return false;
    }
    return true;
}

namespace {

// Selector -> script name. getLocalIP has no entry: it keeps its default name.
const std::initializer_list<std::pair<const std::string, std::string>> kScriptNames = {
    {"terminate", "terminate"},
    {"relaunch", "relaunch"},
    {"activate", "activate"},
    {"hide", "hide"},
    {"unhide", "unhide"},
    {"beep", "beep"},
    {"bounce", "bounce"},
    {"open:", "open"},
    {"launch:", "launch"},
    {"openFile:", "openFile"},
    {"sendEmail:", "sendEmailWithMail"},
    {"getAppArgv", "getAppArgv"},
    {"getAppName", "getAppName"},
    {"getAppVersion", "getAppVersion"},
    {"getAppBuildVersion", "getAppBuildVersion"},
    {"getAppIdentifier", "getAppIdentifier"},
    {"getAppRunOnOS", "getAppRunOnOS"},
    {"getAvailableFonts", "getAvailableFonts"},
    {"isStartAtLogin", "isStartAtLogin"},
    {"setStartAtLogin:", "setStartAtLogin"},
    {"setCustomUserAgent:", "setCustomUserAgent"},
    {"systemIdleTime", "systemIdleTime"},
    {"getSandboxEnable", "getSandboxEnable"},
    {"getUserDefaultInfoString", "getUserDefaultInfoString"},
    {"getNowTimeStamp", "getNowTimeStamp"},
    {"getHttpServerPort", "getHttpServerPort"},
    {"getIAPEnable", "getIAPEnable"},
    {"fileSizeAtPath:", "fileSizeAtPath"},
    {"diskSizeAtPath:", "diskSizeAtPath"},
    {"getFileSizeString1000:", "getFileSizeString1000"},
    {"getFileSizeString1024:", "getFileSizeString1024"},
    {"md5Digest:", "md5Digest"},
    {"curAppleLanguage", "curAppleLanguage"},
    {"curUserLanguage", "curUserLanguage"},
    {"setUserLanguage:", "setUserLanguage"},
    {"curAppleSupportLanguagesJSONString", "curAppleSupportLanguagesJSONString"},
    {"ex_getBuyURL", "getBuyURL"},
    {"ex_getFAQURL", "getFAQURL"},
    {"ex_getHomePageURL", "getHomePageURL"},
    {"ex_getDocumentPageURL", "getDocumentPageURL"},
    {"ex_getRoadmapPageURL", "getRoadmapPageURL"},
    {"ex_getReportIssuePageURL", "getReportIssuePageURL"},
    {"ex_getViewLicensePageURL", "getViewLicensePageURL"},
    {"ex_getReleaseNotesPageURL", "getReleaseNotesPageURL"},
    {"ex_getCheckForUpdatePageURL", "getCheckForUpdatePageURL"},
    {"registerNewXPCService:", "registerNewXPCService"},
    {"unRegisterXPCService:", "unRegisterXPCService"},
    {"hasXPCService:", "hasXPCService"},
    {"resumeXPCService:", "resumeXPCService"},
    {"suspendXPCService:", "suspendXPCService"},
    {"invalidateXPCService:", "invalidateXPCService"},
    {"sendMessageToXPCService:", "sendMessageToXPCService"},
};

// The AppExInfo URL getters: selector, Utils operation, what the page reads.
struct URLGetter {
    // The selector the page calls. Each one is paired in kScriptNames with its name without the
    // "ex_" prefix.
    const char* selector;
    // A pointer to the Utils member that reads the URL; it is called on the instance's own Utils.
    std::string (Utils::*read)();
    // Documentation text attached to the operation when the loop in scriptClass registers it.
    const char* doc;
};

// scriptClass registers one operation per row, so a new getter needs a row here and a pair in
// kScriptNames.
constexpr URLGetter kURLGetters[] = {
    {"ex_getBuyURL", &Utils::ex_getBuyURL,
     "Answers the URL of the page where the application is bought (AppExInfo BuyURL), empty when "
     "not configured."},
    {"ex_getFAQURL", &Utils::ex_getFAQURL,
     "Answers the URL of the frequently asked questions page (AppExInfo FAQURL), empty when not "
     "configured."},
    {"ex_getHomePageURL", &Utils::ex_getHomePageURL,
     "Answers the URL of the application's home page (AppExInfo HomePageURL), empty when not "
     "configured."},
    {"ex_getDocumentPageURL", &Utils::ex_getDocumentPageURL,
     "Answers the URL of the documentation page (AppExInfo DocumentPageURL), empty when not "
     "configured."},
    {"ex_getRoadmapPageURL", &Utils::ex_getRoadmapPageURL,
     "Answers the URL of the roadmap page (AppExInfo RoadmapPageURL), empty when not configured."},
    {"ex_getReportIssuePageURL", &Utils::ex_getReportIssuePageURL,
     "Answers the URL of the page for reporting a problem (AppExInfo ReportIssuePageURL), empty "
     "when not configured."},
    {"ex_getViewLicensePageURL", &Utils::ex_getViewLicensePageURL,
     "Answers the URL of the licence page (AppExInfo ViewLicensePageURL), empty when not "
     "configured."},
    {"ex_getReleaseNotesPageURL", &Utils::ex_getReleaseNotesPageURL,
     "Answers the URL of the release notes page (AppExInfo ReleaseNotesPageURL), empty when not "
     "configured."},
    {"ex_getCheckForUpdatePageURL", &Utils::ex_getCheckForUpdatePageURL,
     "Answers the URL of the page that checks for updates (AppExInfo CheckForUpdatePageURL), empty "
     "when not configured."},
};

// A byte count from script: a negative, missing or non-finite number counts as 0, one beyond
// the 64-bit range as its largest value.
std::uint64_t byteCount(double number) {
    // NaN, both infinities, zero and negatives all give 0; for example -5 gives 0.
    if (!std::isfinite(number) || number <= 0) return 0;
    // The literal rounds to the double 2^64, so any number at or above it saturates; this keeps
    // the cast below within the range of the type.
    if (number >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    // The conversion truncates toward zero: 1536.9 becomes 1536.
    return static_cast<std::uint64_t>(number);
}

// An entry of the information dictionary as "%@" formats it.
std::string infoText(Utils& utils, const nlohmann::json& info, const char* key) {
    // A missing key, or information that is not an object, passes nullptr, and obj2string decides
    // how an absent value reads.
    const nlohmann::json* value = info.is_object() && info.contains(key) ? &info.at(key) : nullptr;
    return utils.obj2string(value);
}

// A mail member as "%@" formats it; none when missing.
std::optional<std::string> mailPart(Utils& utils, const nlohmann::json& mail, const char* key) {
    // A null member counts as missing, so mailtoURL puts its "(null)" placeholder in its place.
    if (!mail.contains(key) || mail.at(key).is_null()) return std::nullopt;
    return utils.obj2string(mail.at(key));
}

bool isHex(char c) {
    // Accepts 0-9, a-f and A-F, the digits that may follow '%' in isValidURL.
    return g_ascii_isxdigit(c);
}

}  // namespace

// ---- creation ----------------------------------------------------------------------------

std::shared_ptr<BridgeObject> App::create(WebViewDelegate& root) {
    // The delegate supplies the web view, the host and the application context that every instance
    // needs.
    return initWithWebView(root.webView(), root.host(), root.app());
}

App::App(std::weak_ptr<ScriptTarget> webView, platform::WebViewHost* host, const AppContext& app)
    : webView_(std::move(webView)), host_(host), app_(app), desktop_(app.desktop) {}

std::shared_ptr<App> App::initWithWebView(std::weak_ptr<ScriptTarget> webView,
                                          platform::WebViewHost* host, const AppContext& context) {
    std::shared_ptr<App> app(new App(std::move(webView), host, context));

    // Observers hold the object weakly: a notification after it went finds nothing to do.
    if (platform::AppServices* services = app->services()) {
        NotificationCenter& center = services->workspaceNotificationCenter();
        // The center is kept so that the destructor removes the tokens from the same center that
        // issued them.
        app->workspaceCenter_ = &center;
        const std::weak_ptr<App> self = app;
        // Each call registers one handler and keeps its token in observers_. The member pointer is
        // captured by value, so the handler outlives this lambda.
        auto observe = [&](const char* notification, void (App::*receive)(const Notification&)) {
            app->observers_.push_back(
                center.addObserver(notification, [self, receive](const Notification& n) {
                    // Once the App is gone, lock() yields null and the notification is dropped.
                    if (auto strong = self.lock()) ((*strong).*receive)(n);
                }));
        };
        observe(platform::kWorkspaceWillSleepNotification, &App::receiveSleepNotification);
        observe(platform::kWorkspaceDidWakeNotification, &App::receiveWakeNotification);
        observe(platform::kWorkspaceDidActivateApplicationNotification,
                &App::receiveActivateNotification);
    }

    // Without a bundle this is an empty object, so all six lookups below pass null to obj2string.
    app->infoDictionary =
        context.bundle ? context.bundle->info() : nlohmann::json(nlohmann::json::object());
    // The getters answer these stored copies, read once while the object is built.
    app->name = infoText(app->utils(), app->infoDictionary, "CFBundleDisplayName");
    app->ver = infoText(app->utils(), app->infoDictionary, "CFBundleShortVersionString");
    app->build_ver = infoText(app->utils(), app->infoDictionary, "CFBundleVersion");
    app->copyright = infoText(app->utils(), app->infoDictionary, "NSHumanReadableCopyright");
    app->notes = infoText(app->utils(), app->infoDictionary, "BrightmoorAppNotes");
    app->identifier = infoText(app->utils(), app->infoDictionary, "CFBundleIdentifier");
    return app;
}

App::~App() {
    // Removes every token added in initWithWebView; when no center was recorded, there is nothing
    // to remove.
    if (workspaceCenter_)
        for (const auto token : observers_) workspaceCenter_->removeObserver(token);
}

platform::AppServices* App::services() const {
    // Null when the context has no desktop; each control and hand-off operation checks for this
    // and then does nothing.
    return desktop_ ? &desktop_->appServices() : nullptr;
}

// ---- script names -------------------------------------------------------------------------

const BridgeClass& App::bridgeClass() const {
    // Every instance shares the one table that scriptClass builds.
    return scriptClass();
}

// The immediately invoked lambda runs once, on the first call; C++ static initialisation makes
// concurrent first calls wait for it. The names are given before any operation is added.
const BridgeClass& App::scriptClass() {
    // Every operation shown, every property hidden.
    static BridgeClass& cls = []() -> BridgeClass& {
        // Static inside the lambda, so the reference the lambda returns stays valid after it
        // returns.
        static BridgeClass c("App");
        c.names(kScriptNames);
        c.op("terminate", &App::terminate)
            .doc("Quits the application the normal way.")
            .op("relaunch", &App::relaunch)
            .doc("Quits the application and starts it again.")
            .op("activate", &App::activate)
            .doc("Brings the application to the front.")
            .op("hide", &App::hide)
            .doc("Hides the application's windows.")
            .op("unhide", &App::unhide)
            .doc("Shows the application's hidden windows again.")
            .op("beep", &App::beep)
            .doc("Plays the desktop's alert sound.")
            .op("bounce", &App::bounce)
            .doc("Asks once for the user's attention.")
            .op("open:", &App::open)
            .doc(
                "Opens a URL with the desktop's handler for it; text that is not a URL opens "
                "nothing.")
            .params({"url"})
            .op("launch:", &App::launch)
            .doc("Launches the installed application with that name.")
            .params({"applicationName"})
            .op("openFile:", &App::openFile)
            .doc("Opens the file with its default application.")
            .params({"path"})
            .op("sendEmail:", &App::sendEmail)
            .doc(
                "Opens a new mail in the user's mail application from a JSON text with toAddress, "
                "subject and body; a missing part reads \"(null)\".")
            .params({"mailJSON"})
            .op("getAppArgv", [](App& self) { return nlohmann::json(self.utils().getAppArgv()); })
            .doc("Answers the application's launch arguments, without the program's own path.")
            .returns("string[]")
            .op("getAppName", [](App& self) { return self.name; })
            .doc("Answers the application's display name.")
            .op("getAppVersion", [](App& self) { return self.ver; })
            .doc("Answers the application's version (CFBundleShortVersionString).")
            .op("getAppBuildVersion", [](App& self) { return self.build_ver; })
            .doc("Answers the application's build number (CFBundleVersion).")
            .op("getAppIdentifier", [](App& self) { return self.identifier; })
            .doc("Answers the application's identifier (CFBundleIdentifier).")
            // The system the shell runs on.
            .op("getAppRunOnOS", [] { return std::string("Linux"); })
            .doc("Answers the system the application runs on: \"Linux\".")
            .op("getAvailableFonts",
                [](App& self) {
                    // availableFonts is a JSON value held by Utils; the page receives it wrapped
                    // in an object.
                    const nlohmann::json& fonts = self.utils().availableFonts;
                    // Anything that is not a list answers "{}" rather than {"fonts": null}.
                    if (!fonts.is_array()) return std::string("{}");
                    // The replace handler puts U+FFFD in place of invalid UTF-8 in a font name
                    // instead of throwing.
                    return nlohmann::json({{"fonts", fonts}})
                        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                })
            .doc(
                "Answers JSON text {\"fonts\": [...]} with a record (familyName, displayName, "
                "fontName) per installed font; \"{}\" when there is no list.")
            .op("isStartAtLogin", &App::isStartAtLogin)
            .doc("Answers whether the application starts when the user logs in.")
            .op("setStartAtLogin:", &App::setStartAtLogin)
            .doc("Makes the application start, or no longer start, when the user logs in.")
            .params({"enabled"})
            .op("setCustomUserAgent:", &App::setCustomUserAgent)
            .doc(
                "Sets the user-agent text the page's requests send; text that is not a "
                "user-agent header leaves it unchanged.")
            .params({"userAgent"})
            .op("systemIdleTime", &App::systemIdleTime)
            .doc("Answers the seconds since the user's last input.")
            .op("getSandboxEnable", [](App& self) { return self.utils().getSandboxEnable(); })
            .doc("Answers whether the application runs in its sandbox container.")
            .op("getUserDefaultInfoString", &App::getUserDefaultInfoString)
            .doc(
                "Answers the application's stored preferences as JSON text; empty when they cannot "
                "be written out.")
            .op("getNowTimeStamp",
                [] {
                    using namespace std::chrono;
                    // Truncated to whole seconds and widened to 64 bits before it goes to script.
                    return static_cast<std::int64_t>(
                        duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
                })
            .doc("Answers the time now in whole seconds since 1970 (UTC).")
            .op("getHttpServerPort",
                [](App& self) {
                    // The port is an atomic, so it is read with load().
                    return static_cast<std::int64_t>(self.utils().http_server_port.load());
                })
            .doc("Answers the port of the embedded web server, 0 when none was started.")
            .op("getIAPEnable", [](App& self) { return self.utils().getIAP_set_enable(); })
            .doc("Answers whether the configuration enables in-app purchase (EnableIAP).")
            .op("fileSizeAtPath:",
                [](App& self, const std::string& path) {
                    // When this throws, the row's failure answer set by onFailure(0) is what the
                    // page receives.
                    return self.utils().fileSizeAtPath(path);
                })
            .onFailure(0)
            .doc(
                "Answers the size in bytes of a file, or the total of the files in a folder; 0 "
                "when nothing is there.")
            .params({"path"})
            .op("diskSizeAtPath:",
                [](App& self, const std::string& path) {
                    return self.utils().diskSizeAtPath(path);
                })
            .onFailure(0)
            .doc(
                "Answers the disk space in bytes a file, or the files in a folder, take up; 0 "
                "when nothing is there.")
            .params({"path"})
            .op("getFileSizeString1000:",
                [](double size) { return files::fileSizeString(byteCount(size), true); })
            .doc("Answers a byte count as a size text in units of 1000 (\"1.5 MB\").")
            .params({"bytes"})
            .op("getFileSizeString1024:",
                [](double size) { return files::fileSizeString(byteCount(size), false); })
            .doc("Answers a byte count as a size text in units of 1024.")
            .params({"bytes"})
            .op("md5Digest:",
                [](App& self,
                   const std::optional<std::string>& text) -> std::optional<std::string> {
                    // Without text the answer is null, not the digest of an empty string.
                    if (!text) return std::nullopt;
                    return self.utils().md5Digest(*text);
                })
            .doc(
                "Answers the MD5 of the text's UTF-8 bytes as 32 lower-case hexadecimal digits; "
                "null for no text.")
            .op("curAppleLanguage", [](App& self) { return self.utils().curAppleLanguage(); })
            .doc("Answers the user's first preferred language.")
            .op("curUserLanguage", [](App& self) { return self.utils().curUserLanguage(); })
            .doc("Answers the application's stored language, else the user's first preferred one.")
            .op("setUserLanguage:",
                [](App& self, const std::optional<std::string>& code) {
                    // No text is no language: nothing is stored.
                    return code ? self.utils().setUserLanguage(*code) : false;
                })
            .doc("Stores the application's language; answers whether it reads back the same.")
            .params({"language"})
            .op("curAppleSupportLanguagesJSONString",
                [](App& self) { return self.utils().curAppleSupportLanguagesJSONString(); })
            .doc("Answers the user's preferred languages as the JSON text of a list.");
        // One operation per getter row; each lambda captures its own member pointer by value.
        for (const auto& getter : kURLGetters)
            c.op(getter.selector, [read = getter.read](App& self) {
                 // Calls the captured Utils member on this instance's Utils.
                 return (self.utils().*read)();
             }).doc(getter.doc);
        // Each helper operation carries its own failure answer: false for the ones that answer,
        // and no answer for the rest.
        c.op("registerNewXPCService:", &App::registerNewXPCService)
            .onFailure(false, "registerNewXPCService")
            .doc(
                "Registers a connection to an agent helper under a key; answers whether a new "
                "one was registered.")
            .option("key", "string", "the key the page uses for the connection")
            .option("id", "string", "the helper's service name")
            .op("unRegisterXPCService:", &App::unRegisterXPCService)
            .onFailure(false, "unRegisterXPCService")
            .doc("Removes and closes the connection under the key; answers whether there was one.")
            .params({"key"})
            .op("hasXPCService:", &App::hasXPCService)
            .onFailure(false, "hasXPCService")
            .doc("Answers whether a connection is registered under the key.")
            .params({"key"})
            .op("resumeXPCService:", &App::resumeXPCService)
            .onFailureNoAnswer("resumeXPCService")
            .doc("Resumes the connection under the key.")
            .params({"key"})
            .op("suspendXPCService:", &App::suspendXPCService)
            .onFailureNoAnswer("suspendXPCService")
            .doc("Suspends the connection under the key; messages wait until it resumes.")
            .params({"key"})
            .op("invalidateXPCService:", &App::invalidateXPCService)
            .onFailureNoAnswer("invalidateXPCService")
            .doc("Closes the connection under the key for good.")
            .params({"key"})
            .op("sendMessageToXPCService:", &App::sendMessageToXPCService)
            .onFailureNoAnswer("sendMessageToXPCService")
            .doc(
                "Sends a message to the helper of a registered connection; the callback "
                "receives its reply.")
            .option("callback", "callback", "receives the answer")
            .option("xpc_key", "string", "the connection's key; an unknown key sends nothing")
            .option("messageDic", "{ [key: string]: unknown }",
                    "the message; con_id is set to the key", nlohmann::json::object())
            .answer("success", "boolean", "whether the helper replied")
            .answer("message", "string", "the helper's reply")
            .answer("error", "string", "why the message was not sent");
        // hostAddresses lists IPv4 and IPv6 addresses, and firstLocalIPv4 picks the first IPv4
        // address that is not a loopback one.
        c.op("getLocalIP", [] { return firstLocalIPv4(hostAddresses()); })
            .doc(
                "Answers the machine's first IPv4 address that is not a loopback one; empty "
                "when there is none.");
        return c;
    }();
    return cls;
}

// ---- control ------------------------------------------------------------------------------

void App::terminate() {
    // Without a desktop, nothing happens.
    if (auto* s = services()) s->terminate();
}

void App::relaunch() {
    // The flag is set before terminate, so it is already in place when the quit begins.
    utils().wantRelaunch = true;
    terminate();
}

void App::activate() {
    if (auto* s = services()) s->activate();
}

void App::hide() {
    if (auto* s = services()) s->hide();
}

void App::unhide() {
    if (auto* s = services()) s->unhide();
}

void App::beep() {
    if (auto* s = services()) s->beep();
}

void App::bounce() {
    // The attention request is the desktop's counterpart of a dock bounce.
    if (auto* s = services()) s->requestUserAttention();
}

// ---- hand-offs ----------------------------------------------------------------------------

void App::open(const std::optional<std::string>& url) {
    // A missing argument or text that fails isValidURL is logged, and nothing reaches the desktop.
    if (!url || !isValidURL(*url)) {
        log::warn("open: not a URL; nothing opened");
        return;
    }
    if (auto* s = services()) s->openURL(*url);
}

void App::launch(const std::optional<std::string>& applicationName) {
    // A missing name becomes empty text, which the first check rejects.
    const std::string& text = applicationName.value_or("");
    // Only a bare name passes: it must be non-empty, accepted by isFileSystemPath, free of '/' and
    // valid UTF-8. "Files" passes, while "/usr/bin/files" and "../x" fail.
    if (text.empty() || !isFileSystemPath(text) || text.find('/') != std::string::npos ||
        !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        log::warn("launch: not an application name; nothing launched");
        return;
    }
    if (auto* s = services()) s->launchApplication(text);
}

void App::openFile(const std::optional<std::string>& path) {
    // Missing text, or text that isFileSystemPath refuses, opens nothing.
    if (!path || !isFileSystemPath(*path)) {
        log::warn("openFile: not a path; nothing opened");
        return;
    }
    if (auto* s = services()) s->openFile(*path);
}

void App::sendEmail(const std::optional<std::string>& mailJSON) {
    // With allow_exceptions set to false, malformed JSON yields a discarded value instead of
    // throwing; a missing argument yields null, which the object check also rejects.
    const nlohmann::json parsed =
        mailJSON ? nlohmann::json::parse(*mailJSON, nullptr, false) : nlohmann::json();
    // Only a mail object makes a mail: anything else would compose one to "(null)".
    if (parsed.is_discarded() || !parsed.is_object()) {
        log::warn("sendEmail: the mail is not a JSON object; nothing opened");
        return;
    }
    // Each part goes through mailPart, so a missing or null member stays empty and mailtoURL
    // decides its text.
    sendEmailWithMail(mailPart(utils(), parsed, "senderAddress"),
                      mailPart(utils(), parsed, "toAddress"), mailPart(utils(), parsed, "subject"),
                      mailPart(utils(), parsed, "body"));
}

void App::sendEmailWithMail(const std::optional<std::string>&,
                            const std::optional<std::string>& toAddress,
                            const std::optional<std::string>& subject,
                            const std::optional<std::string>& body) {
    // The assembled text still has to pass isValidURL. For example, a body with a line break, a
    // double quote or non-ASCII letters fails, and no mail opens.
    const std::string url = mailtoURL(toAddress, subject, body);
    if (!isValidURL(url)) {
        log::warn("sendEmail: the mail does not make a URL; nothing opened");
        return;
    }
    if (auto* s = services()) s->openURL(url);
}

std::string App::mailtoURL(const std::optional<std::string>& toAddress,
                           const std::optional<std::string>& subject,
                           const std::optional<std::string>& body) {
    const std::string url = "mailto:" + toAddress.value_or("(null)") +
                            "?Subject=" + subject.value_or("(null)") +
                            "&body=" + body.value_or("(null)");
    std::string escaped;
    escaped.reserve(url.size());
    // Only spaces are encoded; every other byte, '&' and '%' included, is copied unchanged and
    // left for isValidURL to judge.
    for (char c : url) {
        if (c == ' ')
            escaped += "%20";
        else
            escaped += c;
    }
    return escaped;
}

bool App::isValidURL(const std::string& text) {
    // Empty text, or text longer than kMaxURLBytes, is refused before any scanning.
    if (text.empty() || text.size() > kMaxURLBytes) return false;
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    const auto colon = text.find(':');
    // A scheme is required and must start with a letter: "1http:x", ":x" and text without a colon
    // all fail.
    if (colon == std::string::npos || colon == 0 || !g_ascii_isalpha(text[0])) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    static const std::string allowed = "-._~:/?#[]@!$&'()*+,;=";
    // The second pass covers the whole text, scheme included, and allows only unreserved and
    // reserved URI characters.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // A '%' must be followed by two hexadecimal digits inside the text: "a:%41" passes and
            // "a:%4" fails.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            // Skips both digits, so an encoded '%' ("%25") is not read again as the start of
            // another escape.
            i += 2;
            continue;
        }
        // A byte with the high bit set fails, so non-ASCII text has to arrive percent-encoded.
        if (!(c & 0x80) && (g_ascii_isalnum(c) || allowed.find(c) != std::string::npos)) continue;
        return false;
    }
    return true;
}

// ---- queries ------------------------------------------------------------------------------

std::string App::bundleFileURL() const {
    // Without a bundle the empty text is what willStartAtLogin and setStartAtLogin receive.
    if (!app_.bundle) return {};
    // g_filename_to_uri returns NULL for a path it cannot convert, such as a relative one, and the
    // answer is then empty.
    GCharPtr uri(g_filename_to_uri(app_.bundle->path().c_str(), nullptr, nullptr));
    return uri ? uri.get() : std::string();
}

bool App::isStartAtLogin() {
    return utils().willStartAtLogin(bundleFileURL());
}

void App::setStartAtLogin(bool enabled) {
    // Nothing is written when the setting already matches the request.
    if (isStartAtLogin() == enabled) return;
    utils().setStartAtLogin(bundleFileURL(), enabled);
}

void App::setCustomUserAgent(const std::optional<std::string>& userAgent) {
    // A missing argument becomes empty text, which passes the checks below and is handed to the
    // host unchanged.
    const std::string text = userAgent.value_or("");
    // The text goes into every request's header: line breaks and other control characters
    // would forge headers, and a header this long is refused by servers. The engine takes
    // only the header's own form and answers anything else with a critical warning.
    const bool control = std::any_of(text.begin(), text.end(), [](char c) {
        // Catches bytes below 0x20 and DEL; bytes of 0x80 and above pass here and are judged as
        // UTF-8 by isUserAgentHeader.
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    // The order matters: the control and length checks come before the grammar, which is skipped
    // for empty text. An 8193-byte text is refused without being parsed.
    if (control || text.size() > 8192 || (!text.empty() && !isUserAgentHeader(text))) {
        log::warn("setCustomUserAgent: not a user-agent text; the user agent is unchanged");
        return;
    }
    // Without a host, the text is dropped silently after passing the checks.
    if (host_) host_->setCustomUserAgent(text);
}

double App::systemIdleTime() {
    auto* s = services();
    // Answers 0 without a desktop.
    return s ? s->systemIdleTime() : 0;
}

std::string App::getUserDefaultInfoString() {
    try {
        // dump() uses the strict error handler, so a stored string with invalid UTF-8 throws; the
        // catch below then logs it and answers empty text.
        nlohmann::json all = app_.defaults->snapshot();
        // The preferred languages are part of what the application sees even when the store
        // keeps no list of its own.
        if (all.is_object() && !all.contains("AppleLanguages"))
            all["AppleLanguages"] = utils().appleLanguages();
        return all.dump();
    } catch (const std::exception& e) {
        log::error("getUserDefaultInfoString error = {}", e.what());
        return {};
    }
}

std::string App::firstLocalIPv4(const std::vector<std::string>& addresses) {
    for (const auto& address : addresses) {
        if (address.starts_with("127")) continue;
        // Three dots pick out the dotted IPv4 form; colon-separated IPv6 text usually fails this
        // test.
        if (std::count(address.begin(), address.end(), '.') == 3) return address;
    }
    return {};
}

std::vector<std::string> App::hostAddresses() {
    std::vector<std::string> addresses;
    struct ifaddrs* list = nullptr;
    // If getifaddrs fails, the list is empty, and getLocalIP answers empty text.
    if (getifaddrs(&list) != 0) return addresses;
    for (struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Some interfaces carry no address; their entries are skipped.
        if (!entry->ifa_addr) continue;
        // INET6_ADDRSTRLEN is large enough for the text of either family.
        char text[INET6_ADDRSTRLEN] = {};
        const int family = entry->ifa_addr->sa_family;
        const void* raw = nullptr;
        if (family == AF_INET)
            raw = &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        else if (family == AF_INET6)
            raw = &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
        // Families other than IPv4 and IPv6 leave raw null and are skipped; a failed inet_ntop
        // adds nothing.
        if (raw && inet_ntop(family, raw, text, sizeof text)) addresses.emplace_back(text);
    }
    // Freed once after the walk; this is reached only when getifaddrs succeeded.
    freeifaddrs(list);
    return addresses;
}

// ---- agent-helper connections ---------------------------------------------------------------

bool App::registerNewXPCService(const Options& options) {
    // A key or name that is not text (a list, an object) ends here under the row's failure
    // answer, no.
    const std::string key = options.textOr("key", "");
    const std::string id = options.textOr("id", "");
    // An empty key or id, or the absence of a helper registry, answers no without touching the
    // registry.
    if (key.empty() || id.empty() || !helpers()) return false;
    return helpers()->registerXPCConnectionWithKey(key, id);
}

bool App::unRegisterXPCService(const std::optional<std::string>& key) {
    // Short-circuits: a missing key or no registry answers false before any lookup.
    return key && helpers() && helpers()->unRegisterXPCConnectionWithKey(*key);
}

bool App::hasXPCService(const std::optional<std::string>& key) {
    return key && helpers() && helpers()->containsXPCConnection(*key);
}

void App::resumeXPCService(const std::optional<std::string>& key) {
    // Missing key or no registry: no call and no answer.
    if (key && helpers()) helpers()->resumeXPCConnectionWithXPCKey(*key);
}

void App::suspendXPCService(const std::optional<std::string>& key) {
    if (key && helpers()) helpers()->suspendXPCConnectionWithXPCKey(*key);
}

void App::invalidateXPCService(const std::optional<std::string>& key) {
    if (key && helpers()) helpers()->invalidateXPCConnectionWithXPCKey(*key);
}

void App::sendMessageToXPCService(const Options& options) {
    // A missing or non-text key becomes empty text, and the message is dropped.
    const std::string key = options.text("xpc_key").value_or("");
    // Because the check comes before the Reply is built, an unknown key never calls the page's
    // callback.
    if (key.empty() || !hasXPCService(key)) return;  // nothing sent, nobody told
    // The Reply holds the weak web view and the callback name. It is copied into the handler
    // below, so it outlives this call.
    const Reply reply(webView_, options.text("callback").value_or(""));
    try {
        // The message is whatever "messageDic" holds, defaulting to an empty object as the option
        // table declares. Only exceptions thrown during this call reach the catch; the success
        // reply may come later.
        helpers()->sendMessageWithXPCKey(key, options.find("messageDic"),
                                         [reply](const std::string& text) {
                                             // Each reply from the helper reaches the page as
                                             // success with its text.
                                             reply.send({{"success", true}, {"message", text}});
                                         });
    } catch (const std::exception& e) {
        log::error("sendMessageToXPCService [Line {}] error = {}", __LINE__, e.what());
        // The page hears of a failed send through the same callback, with the exception's text.
        reply.send({{"success", false}, {"error", e.what()}});
    }
}

// ---- the desktop's notifications --------------------------------------------------------

void App::receiveSleepNotification(const Notification&) {
    // Reaches the page as a "sleep" event with no arguments.
    JSEventHelper::triggerEvent("sleep", webView_);
}

void App::receiveWakeNotification(const Notification&) {
    // Reaches the page as a "wake" event with no arguments.
    JSEventHelper::triggerEvent("wake", webView_);
}

void App::receiveActivateNotification(const Notification& notification) {
    const auto& object = notification.object;
    // A notification without an application dictionary raises no event.
    if (!object.is_object() || !object.contains(platform::kWorkspaceApplicationKey)) return;
    const auto& application = object.at(platform::kWorkspaceApplicationKey);
    if (!application.is_object()) return;
    // A missing or non-string member reads as empty text, so the page always receives both keys.
    auto text = [&](const char* key) {
        return application.contains(key) && application.at(key).is_string()
                   ? application.at(key).get<std::string>()
                   : std::string();
    };
    const nlohmann::json data = {{"localizedName", text("localizedName")},
                                 {"bundleURL", text("bundleURL")}};
    // The page's "appActivated" handler receives the record of localizedName and bundleURL as its
    // argument.
    JSEventHelper::triggerEvent("appActivated", JSEventHelper::WithArgs{data}, webView_);
}

}  // namespace oriole::bridge
