/*
 * Tests the JSON and base64 helpers. JSONString serialises a json value compactly, or gives
 * nothing when the value has no JSON form. JSONObject parses text that must be an object or an
 * array and logs the outcome. base64EncodedString and dataFromBase64String must round-trip, and
 * decoding drops characters outside the alphabet. Texts at least kLargeJsonText long are parsed by
 * parseJsonText, which must agree with nlohmann in result, number kind and failure; isUtf8 accepts
 * NUL and rejects malformed sequences.
 */
#include "ScriptTestSupport.h"
#include "core/files/Base64.h"
#include "core/script/FastJson.h"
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
    // A bare string is also accepted; only its inner quote is escaped.
    EXPECT_EQ(JSONString("x\"y"), R"("x\"y")");
}

TEST(JsonTextTest, JSONStringIsNoneWithoutAJSONForm) {
    // Each case must give no text: a lone "$date" key with a number (top level or nested), binary
    // data, NaN, infinity, and an invalid UTF-8 byte in a value or in a key.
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
    // Each successful parse logs "jsonObj = " followed by the compact text.
    EXPECT_EQ(JSONObject(R"({"a":[1,"x"]})"), json({{"a", {1, "x"}}}));
    EXPECT_TRUE(log.contains(R"(jsonObj = {"a":[1,"x"]})"));
    EXPECT_FALSE(log.contains("NSString JSONObject error: "));
    EXPECT_EQ(JSONObject("[]"), json::array());

    // The inputs are empty text, a cut-off object, a bare number, a bare string, a trailing comma
    // and invalid UTF-8; each must fail and log both the error line and "jsonObj = (null)".
    for (const char* bad : {"", "{", "42", "\"text\"", "[1,]", "{\"a\":\"\xff\"}"}) {
        // The log is cleared on each pass, so the checks see only this input's lines.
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
    // Padding follows the usual rule: 1 byte gives 2 characters plus "==", 2 bytes give 3 plus
    // "=", and 3 bytes give 4; the last input is built with an explicit length so its NUL byte is
    // kept.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64EncodedString(bytes(plain)), encoded);
        EXPECT_EQ(dataFromBase64String(encoded), bytes(plain));
    }
    const std::string longText(1000, 'x');
    // 1000 bytes encode to 1336 characters, all on one line, with no line breaks inserted.
    EXPECT_EQ(base64EncodedString(longText).find('\n'), std::string::npos);
}

TEST(Base64Test, DecodingSkipsCharactersOutsideTheAlphabet) {
    const auto plain = dataFromBase64String("Zm9vYmFy");
    EXPECT_EQ(dataFromBase64String("Zm9v YmFy"), plain);
    EXPECT_EQ(dataFromBase64String("Zm9v\r\nYm\nFy\n"), plain);
    // Spaces, '*', '-', '_' and '!' are all dropped, so '-' and '_' do not act as alphabet
    // characters here.
    EXPECT_EQ(dataFromBase64String("Z m 9 v*Y-m_F!y"), plain);
    EXPECT_EQ(dataFromBase64String("Zm9vYg"), bytes("foob"));      // trailing 2 → 1 byte
    EXPECT_EQ(dataFromBase64String("Zm9vYmE"), bytes("fooba"));    // trailing 3 → 2 bytes
    EXPECT_EQ(dataFromBase64String("Zm9vY"), bytes("foo"));        // lone trailing character
    EXPECT_EQ(dataFromBase64String("Zg==Zg=="), bytes("f\x06`"));  // "=" skipped as well
}

}  // namespace
}  // namespace oriole

// Long texts are parsed another way; what they give must be exactly what nlohmann gives.
TEST(FastJsonTest, LongTextsParseAsNlohmannParsesThem) {
    // Trailing spaces are valid JSON, so padding each text to kLargeJsonText makes it long enough
    // for the long-text path without changing what it parses to.
    const std::string padding(oriole::kLargeJsonText, ' ');
    // The cases cover the largest unsigned and smallest signed 64-bit values, a duplicate key, a
    // leading BOM, an integer too wide for 64 bits, an escaped NUL, truncation, an unpaired
    // surrogate escape, invalid UTF-8 and trailing text.
    const char* cases[] = {
        R"({"a":1,"b":-2,"c":1.5,"d":18446744073709551615,"e":true,"f":null,"g":"h\u00e9\n"})",
        R"([0,-0,1e2,-9223372036854775808,[],{},[[["deep"]]]])",
        R"({"k":1,"k":2})",
        "\xEF\xBB\xBF{\"bom\":1}",
        R"({"big":123456789012345678901234567890})",
        R"("text\u0000with nul")",
        R"({"unterminated":)",
        R"({"bad":"\ud800"})",
        "{\"invalid\":\"\xC3\x28\"}",
        R"({"a":1} trailing)",
    };
    for (const char* text : cases) {
        const std::string longText = std::string(text) + padding;
        // With no callback and exceptions off, nlohmann returns a discarded value on error instead
        // of throwing.
        const nlohmann::json expected = nlohmann::json::parse(longText, nullptr, false);
        const nlohmann::json got = oriole::parseJsonText(longText);
        EXPECT_EQ(got.is_discarded(), expected.is_discarded()) << text;
        if (expected.is_discarded()) continue;
        EXPECT_EQ(got, expected) << text;
        // Comparing dumps also catches differences that == ignores, such as 1e2 parsed as a float
        // rather than an integer.
        EXPECT_EQ(got.dump(), expected.dump()) << text;
    }
    // Kinds of number as nlohmann has them: non-negative integers are unsigned.
    const nlohmann::json numbers = oriole::parseJsonText("[7,-7,7.5]" + padding);
    EXPECT_TRUE(numbers[0].is_number_unsigned());
    EXPECT_TRUE(numbers[1].is_number_integer() && !numbers[1].is_number_unsigned());
    EXPECT_TRUE(numbers[2].is_number_float());
}

TEST(FastJsonTest, Utf8CheckAllowsNulAndRefusesBrokenSequences) {
    // A text holding NUL has a JSON form (a file's contents handed to a callback, say).
    EXPECT_EQ(oriole::JSONString(nlohmann::json{{"content", std::string("a\0b", 3)}}),
              R"({"content":"a\u0000b"})");
    using namespace std::string_literals;
    // NUL, a two-byte sequence and a four-byte sequence all pass.
    EXPECT_TRUE(oriole::isUtf8("a\0b\xC3\xA9\xF0\x9F\x98\x80"s));
    EXPECT_FALSE(oriole::isUtf8("\xC3\x28"s));
    EXPECT_FALSE(oriole::isUtf8("\xED\xA0\x80"s));  // an encoded surrogate
    EXPECT_FALSE(oriole::isUtf8("\xF0\x9F\x98"s));  // cut short
}
