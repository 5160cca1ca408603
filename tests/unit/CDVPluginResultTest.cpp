/*
 * Checks CDVPluginResult, which pairs a numeric status with a JSON message and a keepCallback flag
 * and renders them as pretty-printed JSON or as cordova callback scripts. The tests cover the
 * default message for each status, the factory for each message shape, the exact text of the JSON
 * and callback forms, and what happens when a message cannot be serialised or verbose logging is
 * on.
 */
#include "ScriptTestSupport.h"
#include "core/script/CDVPluginResult.h"

#include <gtest/gtest.h>

#include <string>

namespace oriole {
namespace {

using nlohmann::json;
using testing::LogCapture;

TEST(CDVPluginResultTest, StatusTable) {
    // Indexed by status: resultWithStatus fills the message with the text at that index, so status
    // 7 gives "Invalid action".
    const char* const texts[] = {
        "No result",     "OK",       "Class not found", "Illegal access", "Instantiation error",
        "Malformed url", "IO error", "Invalid action",  "JSON error",     "Error"};
    for (int status = 0; status < 10; ++status) {
        const auto result = CDVPluginResult::resultWithStatus(status);
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(result.message, texts[status]);
        EXPECT_FALSE(result.keepCallback);
    }
    // Past the table, status 10 has a null message.
    EXPECT_TRUE(CDVPluginResult::resultWithStatus(10).message.is_null());
    const CDVPluginResult empty;
    EXPECT_EQ(empty.status, 0);
    EXPECT_TRUE(empty.message.is_null());
}

TEST(CDVPluginResultTest, MessageShapes) {
    using R = CDVPluginResult;
    // Each factory stores its argument as the message; byte buffers instead become objects tagged
    // with CDVType, and a multipart list converts each binary element that way while keeping the
    // other elements as they are.
    const std::pair<json, json> cases[] = {
        {R::resultWithStatusMessageAsString(1, "hi").message, "hi"},
        {R::resultWithStatusMessageAsInt(1, -3).message, -3},
        {R::resultWithStatusMessageAsDouble(1, 2.5).message, 2.5},
        {R::resultWithStatusMessageAsBool(1, true).message, true},
        {R::resultWithStatusMessageAsArray(1, {1, "a"}).message, json::array({1, "a"})},
        {R::resultWithStatusMessageAsDictionary(1, {{"k", 1}}).message, {{"k", 1}}},
        {R::resultWithStatusMessageAsArrayBuffer(1, {'f', 'o', 'o'}).message,
         {{"CDVType", "ArrayBuffer"}, {"data", "Zm9v"}}},
        {R::resultWithStatusMessageAsMultipart(1, json::array({"t", json::binary({'f'}), 2}))
             .message,
         {{"CDVType", "MultiPart"},
          {"messages", {"t", {{"CDVType", "ArrayBuffer"}, {"data", "Zg=="}}, 2}}}},
        {R::resultWithStatusMessageToErrorObject(9, 42).message, {{"code", 42}}},
    };
    for (const auto& [message, expected] : cases) EXPECT_EQ(message, expected);
}

TEST(CDVPluginResultTest, JSONAndCallbackStrings) {
    auto result = CDVPluginResult::resultWithStatusMessageAsDictionary(
        CDVCommandStatus_OK, {{"path", "/a"}, {"list", {1, json::object(), json::array()}}});
    result.setKeepCallbackAsBool(true);
    // Two-space indents and " : " separators; the message's keys come out sorted (list before
    // path), while the outer keys keep the order status, message, keepCallback.
    const std::string jsonText =
        "{\n"
        "  \"status\" : 1,\n"
        "  \"message\" : {\n"
        "    \"list\" : [\n"
        "      1,\n"
        "      {},\n"
        "      []\n"
        "    ],\n"
        "    \"path\" : \"/a\"\n"
        "  },\n"
        "  \"keepCallback\" : true\n"
        "}";
    EXPECT_EQ(result.toJSONString(), jsonText);
    EXPECT_EQ(json::parse(jsonText),
              json({{"status", 1}, {"message", result.message}, {"keepCallback", true}}));
    // Callback strings put the callback id in single quotes, followed by the full JSON text.
    EXPECT_EQ(result.toSuccessCallbackString("Cb7"),
              "cordova.callbackSuccess('Cb7'," + jsonText + ");");
    EXPECT_EQ(result.toErrorCallbackString("Cb7"),
              "cordova.callbackError('Cb7'," + jsonText + ");");
    // argumentsAsJSON is the message alone, in compact form.
    EXPECT_EQ(result.argumentsAsJSON(), R"({"list":[1,{},[]],"path":"/a"})");

    EXPECT_EQ(CDVPluginResult().toJSONString(),
              "{\n  \"status\" : 0,\n  \"message\" : null,\n  \"keepCallback\" : false\n}");
    EXPECT_EQ(CDVPluginResult().argumentsAsJSON(), "null");
    // A string message is answered as quoted JSON text.
    EXPECT_EQ(CDVPluginResult::resultWithStatus(8).argumentsAsJSON(), "\"JSON error\"");
}

TEST(CDVPluginResultTest, UnserialisableMessageAndVerboseLogs) {
    LogCapture log;
    // toJSONString refuses a message holding a $date tag: it answers no text and logs the error.
    const CDVPluginResult dated(1, {{"$date", 5}});
    EXPECT_FALSE(dated.toJSONString());
    EXPECT_EQ(dated.argumentsAsJSON(), "null");
    EXPECT_TRUE(log.contains("toJSONString error: "));
    // The callback string is still formed, with (null) in place of the JSON.
    EXPECT_EQ(dated.toSuccessCallbackString("x"), "cordova.callbackSuccess('x',(null));");

    const auto ok = CDVPluginResult::resultWithStatus(1);
    // Verbose logging is off by default, so a callback string adds no log line.
    log.clear();
    ok.toSuccessCallbackString("a");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(CDVPluginResult::isVerbose());
    CDVPluginResult::setVerbose(true);
    const std::string success = ok.toSuccessCallbackString("a");
    const std::string error = ok.toErrorCallbackString("a");
    // Verbose is switched off again before the checks, so a failing check does not leave later
    // tests verbose.
    CDVPluginResult::setVerbose(false);
    EXPECT_TRUE(log.contains("PluginResult:toJSONString - " + *ok.toJSONString()));
    EXPECT_TRUE(log.contains("PluginResult toSuccessCallbackString: " + success));
    EXPECT_TRUE(log.contains("PluginResult toErrorCallbackString: " + error));
}

}  // namespace
}  // namespace oriole
