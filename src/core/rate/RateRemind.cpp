/*
 * Drives a reminder that asks the user to rate the application, with its state kept per version in
 * a DefaultsStore. mayRemind gates the feature on stored flags and the app's extra info, queryURL
 * builds the request to the rating service, and RateAnswer reads the service's JSON answer into
 * settings with defaults. countRun counts launches and reports a delay once the count passes the
 * answer's maximum. prepareAlert then builds the alert, choiceFor maps the pressed button back to
 * a choice, and applyChoice stores what the user chose and returns a page to open after
 * isOpenableLink accepts it. The keys come from RateInfoKeys::forVersion, so counts restart with
 * each version.
 */
#include "core/rate/RateRemind.h"

#include "core/config/JsonFile.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "core/script/JsonText.h"
#include "core/script/ValueConv.h"

#include <glib.h>

#include <cstdio>
#include <limits>
#include <memory>

namespace oriole::rate {
namespace {

using nlohmann::json;

bool isHex(char c) {
    return g_ascii_isxdigit(c) != 0;
}

// Characters a URL holds as they are: the unreserved and the reserved ones.
bool isURLCharacter(char c) {
    static const std::string marks = "-._~:/?#[]@!$&'()*+,;=";
    // Bytes with the high bit set are refused before any class test. '%' is not among the marks,
    // so escapeURL and isOpenableLink handle it themselves.
    return !(c & 0x80) && (g_ascii_isalnum(c) || marks.find(c) != std::string::npos);
}

// One query value: everything but the unreserved characters escaped, as UTF-8 bytes.
std::string escapeValue(const std::string& value) {
    // With no reserved characters allowed and allow_utf8 FALSE, GLib escapes each byte of a
    // multibyte character: "é" gives "%C3%A9".
    return takeString(g_uri_escape_string(value.c_str(), nullptr, FALSE));
}

// Percent-escapes what a URL may not hold; an existing "%XX" escape stays as it is.
std::string escapeURL(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // '%' stays only when two hex digits follow it: "a%2Fb" is copied unchanged, while "50%"
        // becomes "50%25". Because of this, text already escaped by escapeValue is never escaped
        // twice.
        if (isURLCharacter(c) ||
            (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]))) {
            escaped += c;
            continue;
        }
        char hex[4];
        // Four bytes hold "%XX" and the terminating NUL: a space gives "%20".
        std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
        escaped += hex;
    }
    return escaped;
}

// Reads one present key of the answer; a value of the wrong shape is logged and the variable
// keeps its default.
template <typename Read>
void readAnswerKey(const json& object, const char* key, Read&& read) {
    auto it = object.find(key);
    // A missing key leaves the field at its default, without logging.
    if (it == object.end()) return;
    readKeyOrDefault([&] { read(*it); });
}

struct UriDeleter {
    void operator()(GUri* uri) const {
        if (uri) g_uri_unref(uri);
    }
};
using UriPtr = std::unique_ptr<GUri, UriDeleter>;

bool storedTrue(const DefaultsStore& store, const std::string& key) {
    return store.boolForKey(key);
}

}  // namespace

RateInfoKeys RateInfoKeys::forVersion(const std::string& version) {
    // The version prefixes every key: "2.1" gives "2.1_RateInfo_runTimes", so each new version
    // starts from zero runs and no clicks.
    return {version + "_RateInfo_runTimes", version + "_RateInfo_ClickRate",
            version + "_RateInfo_ClickDontRemid"};
}

bool mayRemind(const DefaultsStore& store, bool sandboxed, const nlohmann::json* appExInfo) {
    // Outside the sandbox the reminder needs kEnableInNoSandboxKey; kCloseKey turns it off
    // everywhere. After both tests, a missing or wrongly shaped enableNativeRate still answers
    // false.
    if (!storedTrue(store, kEnableInNoSandboxKey) && !sandboxed) return false;
    if (storedTrue(store, kCloseKey)) return false;
    bool enableNativeRate = false;
    if (dictionaryHasKey("enableNativeRate", appExInfo))
        readKeyOrDefault([&] {
            enableNativeRate = boolValue((*appExInfo)["enableNativeRate"], "enableNativeRate");
        });
    return enableNativeRate;
}

std::string queryURL(const std::string& base, const std::string& appName,
                     const std::string& version, double now) {
    std::string root = base;
    while (!root.empty() && root.back() == '/') root.pop_back();
    char stamp[64];
    // "%f" prints six decimals: a now of 12.5 gives "12.500000".
    std::snprintf(stamp, sizeof stamp, "%f", now);
    const std::string name = escapeValue(appName);
    const std::string text = root + "/services/get_enable_rate?appName=" + name +
                             "&version=" + escapeValue(version) + "&app_name=" + name +
                             "&user_id=&token=&expire=&_=" + stamp;
    // The values were escaped already, and escapeURL keeps their %XX sequences, so this pass only
    // touches characters of the base URL.
    return escapeURL(text);
}

RateAnswer RateAnswer::fromObject(const nlohmann::json& object) {
    RateAnswer answer;
    // Anything but an object, such as an array or null, gives an answer with every default.
    if (!object.is_object()) return answer;
    answer.object = object;
    readAnswerKey(object, "enableRate",
                  [&](const json& v) { answer.enableRate = boolValue(v, "enableRate"); });
    readAnswerKey(object, "startRunningSecs", [&](const json& v) {
        answer.startRunningSecs = unsignedValue(v, "startRunningSecs");
    });
    readAnswerKey(object, "maxRunTimes",
                  [&](const json& v) { answer.maxRunTimes = unsignedValue(v, "maxRunTimes"); });
    readAnswerKey(object, "enableUserClose",
                  [&](const json& v) { answer.enableUserClose = boolValue(v, "enableUserClose"); });
    readAnswerKey(object, "rateMessage",
                  [&](const json& v) { answer.rateMessage = textValue(v, "rateMessage"); });
    readAnswerKey(object, "FAQURL", [&](const json& v) { answer.FAQURL = textValue(v, "FAQURL"); });
    readAnswerKey(object, "ReviewURL",
                  [&](const json& v) { answer.ReviewURL = textValue(v, "ReviewURL"); });
    return answer;
}

RateAnswer RateAnswer::parse(const std::string& text) {
    // Nesting is bounded as for every JSON the shell reads from outside: a hostile answer
    // cannot overflow the stack.
    std::string error;
    const auto parsed = parseJsonWithin(text, error);
    if (!parsed) {
        log::info("rate reminder: the answer is no JSON ({}); every setting keeps its default",
                  error);
        return RateAnswer{};
    }
    return fromObject(*parsed);
}

std::optional<std::uint64_t> countRun(DefaultsStore& store, const RateInfoKeys& keys,
                                      const RateAnswer& answer) {
    // An answer that is not enabled leaves the stored count untouched.
    if (!answer.enabled()) return std::nullopt;
    std::uint64_t count = 0;
    std::optional<std::uint64_t> due;
    if (auto stored = store.get(keys.runTimes);
        stored && readKeyOrDefault([&] { count = unsignedValue(*stored, keys.runTimes); })) {
        // The test uses the count stored before this run. With maxRunTimes 3, the first run sees
        // nothing stored and stores 1, and the fifth run sees 4 and is the first to return
        // startRunningSecs.
        if (answer.maxRunTimes < count) due = answer.startRunningSecs;
    } else {
        count = 0;
    }
    // The count saturates instead of wrapping to zero.
    if (count < std::numeric_limits<std::uint64_t>::max()) ++count;
    store.set(keys.runTimes, count);
    store.synchronize();
    return due;
}

std::optional<RateAlert> prepareAlert(DefaultsStore& store, const RateInfoKeys& keys,
                                      const RateAnswer& answer, const std::string& appName,
                                      const std::string& version) {
    // Missing flags are written as false, so both keys exist from the first alert on.
    if (!store.contains(keys.clickRate)) store.set(keys.clickRate, false);
    if (!store.contains(keys.clickDontRemid)) store.set(keys.clickDontRemid, false);
    store.synchronize();
    if (storedTrue(store, keys.clickDontRemid)) return std::nullopt;

    RateAlert alert;
    alert.title = appName + " (Ver." + version + ") Tip Info";
    alert.message = answer.rateMessage.empty() ? kDefaultRateMessage : answer.rateMessage;
    // The buttons are in a fixed order. FAQ is added only with an FAQ URL, and "don't remind" only
    // after a rate click or when the answer enables user closing: with no FAQ URL and
    // enableUserClose set, the buttons are Rate, Later, Don't remind. choiceFor matches titles,
    // not positions.
    alert.buttons = {kRateAppButton, kRemindLaterButton};
    if (!answer.FAQURL.empty()) alert.buttons.push_back(kFAQButton);
    if (storedTrue(store, keys.clickRate) || answer.enableUserClose)
        alert.buttons.push_back(kDontRemindButton);
    return alert;
}

RateChoice choiceFor(const RateAlert& alert, int index) {
    // A negative or too large index, for instance from a dismissed dialog, means no choice.
    if (index < 0 || static_cast<std::size_t>(index) >= alert.buttons.size())
        return RateChoice::None;
    const std::string& title = alert.buttons[static_cast<std::size_t>(index)];
    if (title == kRateAppButton) return RateChoice::RateApp;
    if (title == kRemindLaterButton) return RateChoice::RemindLater;
    if (title == kFAQButton) return RateChoice::FAQ;
    if (title == kDontRemindButton) return RateChoice::DontRemind;
    return RateChoice::None;
}

std::optional<std::string> applyChoice(DefaultsStore& store, const RateInfoKeys& keys,
                                       const RateAnswer& answer, RateChoice choice) {
    std::optional<std::string> page;
    switch (choice) {
        case RateChoice::FAQ:
            // FAQ stores nothing; the store is still synchronized below.
            page = answer.FAQURL;
            break;
        case RateChoice::RateApp:
            page = answer.ReviewURL;
            // Recording the rate click makes later alerts offer "don't remind".
            store.set(keys.clickRate, true);
            break;
        case RateChoice::DontRemind:
            store.set(keys.clickDontRemid, true);
            break;
        case RateChoice::RemindLater:
        case RateChoice::None:
            break;
    }
    store.synchronize();
    // An empty or malformed URL from the answer opens nothing: an absent ReviewURL fails at the
    // first test of isOpenableLink.
    if (page && !isOpenableLink(*page)) {
        log::warn("rate reminder: {} is no web page or mail address; nothing opened", *page);
        page.reset();
    }
    return page;
}

bool isOpenableLink(const std::string& url) {
    if (url.empty() || url.size() > 65536) return false;
    for (std::size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        if (c == '%') {
            // A '%' needs two hex digits, which are skipped over; "%2" at the end fails.
            if (i + 2 >= url.size() || !isHex(url[i + 1]) || !isHex(url[i + 2])) return false;
            i += 2;
        } else if (!isURLCharacter(c)) {
            return false;
        }
    }
    // GLib's strict parse must also succeed, and it must yield a scheme.
    const UriPtr parsed(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!parsed) return false;
    const char* scheme = g_uri_get_scheme(parsed.get());
    if (!scheme) return false;
    // A web page needs its host; a mail link its address (before any "?subject=...").
    if (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) {
        const char* host = g_uri_get_host(parsed.get());
        return host && *host;
    }
    if (g_ascii_strcasecmp(scheme, "mailto") == 0) {
        const char* address = g_uri_get_path(parsed.get());
        // "mailto:?subject=x" has an empty path and is refused.
        return address && *address;
    }
    return false;
}

}  // namespace oriole::rate
