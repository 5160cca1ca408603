/*
 * Builds DOM-event script from three templates and evaluates it in a web view on the main thread.
 * The plain trigger always hops through the high-priority background queue and then the main
 * queue, so it is never synchronous. The data and detail triggers evaluate synchronously when
 * already on the main thread and queue otherwise. Overloads without a target use "document".
 */
#include "core/script/JSEventHelper.h"

#include "core/script/JsonText.h"
#include "core/runtime/MainQueue.h"

#include <glib.h>

#include <optional>
#include <string_view>
#include <utility>

namespace oriole {
namespace {

// The default event target for the overloads that take no ForObject.
constexpr const char* kDocument = "document";

// The dictionary as compact JSON text, none for no dictionary or one without a JSON form.
std::optional<std::string> dictionaryJSON(const nlohmann::json& dictionary) {
    // A null dictionary gives nullopt, and the caller writes "(null)" in its place.
    if (dictionary.is_null()) return std::nullopt;
    return JSONString(dictionary);
}

// On the main thread the event is dispatched before this returns. From any other thread the script
// is moved into a closure on the main queue.
void evaluateNow(std::weak_ptr<ScriptTarget> webView, std::string script) {
    if (isMainThread())
        evaluateIn(webView, script);
    else
        runOnMain([webView = std::move(webView), script = std::move(script)] {
            evaluateIn(webView, script);
        });
}

// g_ascii_isalnum is false for bytes 0x80 and above, so every byte of a multibyte UTF-8 character
// is escaped.
bool staysUnescaped(unsigned char c) {
    if (g_ascii_isalnum(c)) return true;
    return std::string_view("-._~!#$&'()*+,/:;=?@").find(static_cast<char>(c)) !=
           std::string_view::npos;
}

}  // namespace

std::string JSEventHelper::plainEventScript(const std::string& event, const std::string& target) {
    return "var e = document.createEvent('Events'); e.initEvent('" + event + "', true, false); " +
           target + ".dispatchEvent(e); ";
}

std::string JSEventHelper::dataEventScript(const std::string& event, const nlohmann::json& data,
                                           const std::string& target) {
    // The compact JSON text serves as a script literal. "(null)" is a parenthesised null, so
    // e.data is null when the dictionary is null or has no JSON form.
    return "var e = document.createEvent('Events'); e.initEvent('" + event +
           "', true, false);  e.data=" + dictionaryJSON(data).value_or("(null)") + "; " + target +
           ".dispatchEvent(e); ";
}

std::string JSEventHelper::detailEventScript(const std::string& event, const std::string& detail,
                                             const std::string& target) {
    // The escaped text holds no double quote or backslash, since neither is in the kept set. It
    // therefore cannot end the string literal, and decodeURIComponent restores the original text.
    return "var e = new CustomEvent('" + event + "', { 'detail': decodeURIComponent(\"" +
           escapeDetail(detail) + "\") }); " + target + ".dispatchEvent(e); ";
}

std::string JSEventHelper::escapeDetail(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The worst case turns every byte into three characters.
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (staysUnescaped(c)) {
            out += ch;
        } else {
            out += '%';
            // The high nibble comes first. For example, a space (0x20) becomes "%20", and the
            // UTF-8 bytes C3 A9 become "%C3%A9".
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

void JSEventHelper::triggerEvent(const std::string& event, std::weak_ptr<ScriptTarget> webView) {
    triggerEvent(event, ForObject{kDocument}, std::move(webView));
}

void JSEventHelper::triggerEvent(const std::string& event, const ForObject& object,
                                 std::weak_ptr<ScriptTarget> webView) {
    // The script is built now, at call time, and captured by value; only the evaluation is
    // deferred.
    runHighPriority(
        [webView = std::move(webView), script = plainEventScript(event, object.target)]() mutable {
            // The outer lambda is mutable so that its captures can be moved into the main-queue
            // closure.
            runOnMain([webView = std::move(webView), script = std::move(script)] {
                evaluateIn(webView, script);
            });
        });
}

void JSEventHelper::triggerEvent(const std::string& event, const WithArgs& args,
                                 std::weak_ptr<ScriptTarget> webView) {
    triggerEvent(event, args, ForObject{kDocument}, std::move(webView));
}

void JSEventHelper::triggerEvent(const std::string& event, const WithArgs& args,
                                 const ForObject& object, std::weak_ptr<ScriptTarget> webView) {
    evaluateNow(std::move(webView), dataEventScript(event, args.data, object.target));
}

void JSEventHelper::triggerEvent(const std::string& event, const ForDetail& detail,
                                 std::weak_ptr<ScriptTarget> webView) {
    triggerEvent(event, detail, ForObject{kDocument}, std::move(webView));
}

void JSEventHelper::triggerEvent(const std::string& event, const ForDetail& detail,
                                 const ForObject& object, std::weak_ptr<ScriptTarget> webView) {
    evaluateNow(std::move(webView), detailEventScript(event, detail.detail, object.target));
}

}  // namespace oriole
