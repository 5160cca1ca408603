#include "ScriptTestSupport.h"
#include "core/files/Base64.h"
#include "core/script/JsonText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace oriole {
namespace {

using nlohmann::json;
using testing::LogCapture;

TEST(JsonTextTest, JSONStringIsCompactWithSlashesAndNonAsciiAsTheyAre) {
    EXPECT_EQ(JSONString({{"path", "/a/b"}, {"name", "ü→"}, {"list", {1, 2.5, nullptr}}}),
              R"({"list":[1,2.5,null],"name":"ü→","path":"/a/b"})");
    EXPECT_EQ(JSONString(json::array()), "[]");
    EXPECT_EQ(JSONString("x\"y"), R"("x\"y")");
}

TEST(JsonTextTest, JSONStringIsNoneWithoutAJSONForm) {
    const json cases[] = {
        {{"$date", 1000}},
        json::array({json::object({{"when", {{"$date", 1.5}}}})}),
        {{"data", json::binary({1, 2})}},
        json::array({std::nan("")}),
        json::array({INFINITY}),
        {{"bad", std::string("\xc3")}},
        {{std::string("\xff"), 1}},
    };
    for (const auto& value : cases)
        EXPECT_FALSE(JSONString(value))
            << value.dump(-1, ' ', false, json::error_handler_t::replace);
    // Not a date: more than one key, or no number.
    EXPECT_TRUE(JSONString({{"$date", 1}, {"x", 2}}));
    EXPECT_TRUE(JSONString({{"$date", "soon"}}));
}

TEST(JsonTextTest, JSONObjectParsesArraysAndObjectsAndLogs) {
    LogCapture log;
    EXPECT_EQ(JSONObject(R"({"a":[1,"x"]})"), json({{"a", {1, "x"}}}));
    EXPECT_TRUE(log.contains(R"(jsonObj = {"a":[1,"x"]})"));
    EXPECT_FALSE(log.contains("NSString JSONObject error: "));
    EXPECT_EQ(JSONObject("[]"), json::array());

    for (const char* bad : {"", "{", "42", "\"text\"", "[1,]", "{\"a\":\"\xff\"}"}) {
        log.clear();
        EXPECT_FALSE(JSONObject(bad)) << bad;
        EXPECT_TRUE(log.contains("NSString JSONObject error: ")) << bad;
        EXPECT_TRUE(log.contains("jsonObj = (null)")) << bad;
    }
}

std::vector<std::uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(Base64Test, EncodesOnOneLineWithPadding) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64EncodedString(bytes(plain)), encoded);
        EXPECT_EQ(dataFromBase64String(encoded), bytes(plain));
    }
    const std::string longText(1000, 'x');
    EXPECT_EQ(base64EncodedString(longText).find('\n'), std::string::npos);
}

TEST(Base64Test, DecodingSkipsCharactersOutsideTheAlphabet) {
    const auto plain = dataFromBase64String("Zm9vYmFy");
    EXPECT_EQ(dataFromBase64String("Zm9v YmFy"), plain);
    EXPECT_EQ(dataFromBase64String("Zm9v\r\nYm\nFy\n"), plain);
    EXPECT_EQ(dataFromBase64String("Z m 9 v*Y-m_F!y"), plain);
    EXPECT_EQ(dataFromBase64String("Zm9vYg"), bytes("foob"));      // trailing 2 → 1 byte
    EXPECT_EQ(dataFromBase64String("Zm9vYmE"), bytes("fooba"));    // trailing 3 → 2 bytes
    EXPECT_EQ(dataFromBase64String("Zm9vY"), bytes("foo"));        // lone trailing character
    EXPECT_EQ(dataFromBase64String("Zg==Zg=="), bytes("f\x06`"));  // "=" skipped as well
}

}  // namespace
}  // namespace oriole
