// A plug-in result record (status code, message, keep-callback flag) that renders itself as
// JSON and as a call of the page's `cordova` callback functions.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oriole {

enum CDVCommandStatus : std::int32_t {
    CDVCommandStatus_NO_RESULT = 0,
    CDVCommandStatus_OK,
    CDVCommandStatus_CLASS_NOT_FOUND_EXCEPTION,
    CDVCommandStatus_ILLEGAL_ACCESS_EXCEPTION,
    CDVCommandStatus_INSTANTIATION_EXCEPTION,
    CDVCommandStatus_MALFORMED_URL_EXCEPTION,
    CDVCommandStatus_IO_EXCEPTION,
    CDVCommandStatus_INVALID_ACTION,
    CDVCommandStatus_JSON_EXCEPTION,
    CDVCommandStatus_ERROR,
};

class CDVPluginResult {
  public:
    std::int32_t status = CDVCommandStatus_NO_RESULT;
    /// The payload; null stands for no message.
    nlohmann::json message;
    /// Whether the page should keep the callback for further results.
    bool keepCallback = false;
    /// Free slot for the creator; not serialised.
    std::shared_ptr<void> associatedObject;

    /// Status 0 and no message.
    CDVPluginResult() = default;
    CDVPluginResult(std::int32_t status, nlohmann::json message);

    /// The status with its text from the status table as message (none for an unknown code).
    static CDVPluginResult resultWithStatus(std::int32_t status);
    // One factory per message kind (the kinds share argument types, so they are named apart).
    static CDVPluginResult resultWithStatusMessageAsString(std::int32_t status,
                                                           const std::string& message);
    static CDVPluginResult resultWithStatusMessageAsArray(std::int32_t status,
                                                          const nlohmann::json& message);
    static CDVPluginResult resultWithStatusMessageAsDictionary(std::int32_t status,
                                                               const nlohmann::json& message);
    static CDVPluginResult resultWithStatusMessageAsInt(std::int32_t status, std::int32_t message);
    static CDVPluginResult resultWithStatusMessageAsDouble(std::int32_t status, double message);
    static CDVPluginResult resultWithStatusMessageAsBool(std::int32_t status, bool message);
    /// {"CDVType": "ArrayBuffer", "data": Base64 of the bytes}.
    static CDVPluginResult resultWithStatusMessageAsArrayBuffer(
        std::int32_t status, const std::vector<std::uint8_t>& message);
    /// {"CDVType": "MultiPart", "messages": the parts, each binary part as an ArrayBuffer}.
    static CDVPluginResult resultWithStatusMessageAsMultipart(std::int32_t status,
                                                              const nlohmann::json& messages);
    /// {"code": errorCode}.
    static CDVPluginResult resultWithStatusMessageToErrorObject(std::int32_t status,
                                                                std::int32_t errorCode);

    /// The text of a status code from the status table; none for an unknown code.
    static std::optional<std::string> statusText(std::int32_t status);

    void setKeepCallbackAsBool(bool keep) { keepCallback = keep; }

    /// The message (null when none) as a script literal, the way the callback convention
    /// serialises its argument; "null" when it has no JSON form.
    std::string argumentsAsJSON() const;
    /// Pretty-printed JSON text of {status, message, keepCallback}; none when the message has
    /// no JSON form.
    std::optional<std::string> toJSONString() const;
    /// "cordova.callbackSuccess('<id>',<toJSONString>);"
    std::string toSuccessCallbackString(const std::string& callbackId) const;
    /// "cordova.callbackError('<id>',<toJSONString>);"
    std::string toErrorCallbackString(const std::string& callbackId) const;

    static void setVerbose(bool verbose);
    static bool isVerbose();
};

}  // namespace oriole
