/*
 * Builds plugin results and writes them as callback script text. Each factory stores a status and
 * a JSON message; byte data is wrapped as base64 objects tagged "ArrayBuffer". toJSONString lays
 * out status, message and keepCallback in a fixed pretty-printed form, and the callback strings
 * embed that text in a cordova.callbackSuccess or cordova.callbackError call. A process-wide
 * atomic flag, set by setVerbose, decides whether these texts are also logged.
 */
#include "core/script/CDVPluginResult.h"

#include "core/files/Base64.h"
#include "core/runtime/Log.h"
#include "core/script/JsonText.h"

#include <atomic>
#include <exception>
#include <stdexcept>
#include <utility>

namespace oriole {
namespace {

// One flag for every result in the process; it is atomic because setVerbose and readers may run on
// different threads.
std::atomic<bool> gVerbose{false};

nlohmann::json arrayBufferMessage(const std::vector<std::uint8_t>& data) {
    return {{"CDVType", "ArrayBuffer"}, {"data", base64EncodedString(data)}};
}

// Pretty-printed JSON in the platform serialiser's layout: two-space indentation and
// " : " between a key and its value.
void appendPretty(std::string& out, const nlohmann::json& value, int indent) {
    // Each nesting level adds two spaces. The top-level message starts at indent 2 because it sits
    // inside the record's braces.
    const std::string inner(static_cast<std::size_t>(indent) + 2, ' ');
    if (value.is_object() && !value.empty()) {
        out += "{\n";
        bool first = true;
        for (const auto& [key, element] : value.items()) {
            if (!first) out += ",\n";
            first = false;
            // The key goes through the JSON serialiser so that quotes and control characters are
            // escaped.
            out += inner + nlohmann::json(key).dump() + " : ";
            appendPretty(out, element, indent + 2);
        }
        out += "\n" + std::string(static_cast<std::size_t>(indent), ' ') + "}";
    } else if (value.is_array() && !value.empty()) {
        out += "[\n";
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ",\n";
            first = false;
            out += inner;
            appendPretty(out, element, indent + 2);
        }
        out += "\n" + std::string(static_cast<std::size_t>(indent), ' ') + "]";
    } else {
        // Scalars and empty containers fall through here, so an empty object prints as {} on a
        // single line.
        out += value.dump();
    }
}

}  // namespace

CDVPluginResult::CDVPluginResult(std::int32_t status, nlohmann::json message)
    : status(status), message(std::move(message)) {}

std::optional<std::string> CDVPluginResult::statusText(std::int32_t status) {
    // Indexed by status code: 0 is "No result", 1 is "OK", up to 9 for "Error".
    static const char* const kTexts[] = {
        "No result",     "OK",       "Class not found", "Illegal access", "Instantiation error",
        "Malformed url", "IO error", "Invalid action",  "JSON error",     "Error",
    };
    // Negative or too-large codes have no text.
    if (status < 0 || static_cast<std::size_t>(status) >= std::size(kTexts)) return std::nullopt;
    return kTexts[status];
}

CDVPluginResult CDVPluginResult::resultWithStatus(std::int32_t status) {
    const auto text = statusText(status);
    // For example, status 1 gives the message "OK"; an unknown status gives a null message.
    return CDVPluginResult(status, text ? nlohmann::json(*text) : nlohmann::json());
}

CDVPluginResult CDVPluginResult::resultWithStatusMessageAsString(std::int32_t status,
                                                                 const std::string& message) {
    return CDVPluginResult(status, message);
}

CDVPluginResult CDVPluginResult::resultWithStatusMessageAsArray(std::int32_t status,
                                                                const nlohmann::json& message) {
    return CDVPluginResult(status, message);
}

CDVPluginResult CDVPluginResult::resultWithStatusMessageAsDictionary(
    std::int32_t status, const nlohmann::json& message) {
    return CDVPluginResult(status, message);
}

CDVPluginResult CDVPluginResult::resultWithStatusMessageAsInt(std::int32_t status,
                                                              std::int32_t message) {
    return CDVPluginResult(status, message);
}

CDVPluginResult CDVPluginResult::resultWithStatusMessageAsDouble(std::int32_t status,
                                                                 double message) {
    return CDVPluginResult(status, message);
}

CDVPluginResult CDVPluginResult::resultWithStatusMessageAsBool(std::int32_t status, bool message) {
    return CDVPluginResult(status, message);
}

CDVPluginResult CDVPluginResult::resultWithStatusMessageAsArrayBuffer(
    std::int32_t status, const std::vector<std::uint8_t>& message) {
    return CDVPluginResult(status, arrayBufferMessage(message));
}

CDVPluginResult CDVPluginResult::resultWithStatusMessageAsMultipart(
    std::int32_t status, const nlohmann::json& messages) {
    auto parts = nlohmann::json::array();
    // A message that is not an array produces an empty parts list.
    if (messages.is_array())
        for (const auto& part : messages)
            parts.push_back(part.is_binary() ? arrayBufferMessage(part.get_binary()) : part);
    return CDVPluginResult(status, {{"CDVType", "MultiPart"}, {"messages", std::move(parts)}});
}

CDVPluginResult CDVPluginResult::resultWithStatusMessageToErrorObject(std::int32_t status,
                                                                      std::int32_t errorCode) {
    // The message is an object {"code": errorCode}, and the status is kept separately.
    return CDVPluginResult(status, {{"code", errorCode}});
}

std::string CDVPluginResult::argumentsAsJSON() const {
    try {
        // The message is wrapped in a one-element array and the brackets are stripped, so 5
        // becomes "[5]" and then "5".
        const auto text = JSONString(nlohmann::json::array({message}));
        if (text) return text->substr(1, text->size() - 2);
    } catch (const std::exception& e) {
        log::error("argumentsAsJSON error = {}", e.what());
    }
    // Used both when JSONString yields nothing and when it throws.
    return "null";
}

std::optional<std::string> CDVPluginResult::toJSONString() const {
    std::string text;
    try {
        // The message is checked before any text is built, so an unwritable message returns
        // nullopt and logs an error.
        if (!hasJSONForm(message))
            throw std::invalid_argument("Invalid type in JSON write (message)");
        // The keys in the record's declaration order.
        text = "{\n  \"status\" : " + nlohmann::json(status).dump() + ",\n  \"message\" : ";
        appendPretty(text, message, 2);
        text += ",\n  \"keepCallback\" : " + nlohmann::json(keepCallback).dump() + "\n}";
    } catch (const std::exception& e) {
        log::error("toJSONString error: {}", e.what());
        return std::nullopt;
    }
    if (isVerbose()) log::debug("PluginResult:toJSONString - {}", text);
    return text;
}

std::string CDVPluginResult::toSuccessCallbackString(const std::string& callbackId) const {
    const std::string text =
        "cordova.callbackSuccess('" + callbackId + "'," + toJSONString().value_or("(null)") + ");";
    if (isVerbose()) log::debug("PluginResult toSuccessCallbackString: {}", text);
    return text;
}

std::string CDVPluginResult::toErrorCallbackString(const std::string& callbackId) const {
    const std::string text =
        "cordova.callbackError('" + callbackId + "'," + toJSONString().value_or("(null)") + ");";
    // Logged only while the shared verbose flag is set.
    if (isVerbose()) log::debug("PluginResult toErrorCallbackString: {}", text);
    return text;
}

void CDVPluginResult::setVerbose(bool verbose) {
    gVerbose.store(verbose);
}

bool CDVPluginResult::isVerbose() {
    return gVerbose.load();
}

}  // namespace oriole
