/*
 * Checks the identity and text helpers of the Utils singleton against a scratch bundle: the name,
 * identifier and version read from the bundle's info, the process report logged when Utils is
 * created, launch arguments, resource lookup inside the bundle, JSON and URL text conversions, MD5
 * digests and encoding names. Each test builds a ScratchBundle before taking
 * Utils::sharedInstance(), and the process report test calls Utils::resetForTesting() first so
 * creation runs again while its log is captured. Tables of inputs and expected outputs drive most
 * checks, and every failure message names the failing row.
 */
#include "UtilsTestSupport.h"
#include "core/Utils.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>

namespace oriole {
namespace {

using oriole::testing::ScratchBundle;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

TEST(UtilsIdentity, NamesFallBackAndMissingEntriesReadNull) {
    using nlohmann::json;
    // Each row pairs a bundle info object with the four strings the name, identifier, version and
    // build getters must return for it.
    struct Row {
        json info;
        std::string name, identifier, version, build;
    };
    // The name falls back from CFBundleDisplayName to CFBundleName to CFBundleExecutable. An empty
    // string, the literal "(null)", a JSON null and a non-text value all count as absent, and
    // absent fields read as "(null)". Example: row three has DisplayName "(null)" and Name "", so
    // the name comes from CFBundleExecutable, "exe". A numeric CFBundleVersion such as 42 reads as
    // "42".
    const std::vector<Row> rows = {
        {{{"CFBundleDisplayName", "Shown"},
          {"CFBundleName", "Named"},
          {"CFBundleExecutable", "e"},
          {"CFBundleIdentifier", "org.a"},
          {"CFBundleShortVersionString", "1.0"},
          {"CFBundleVersion", 42}},
         "Shown",
         "org.a",
         "1.0",
         "42"},
        {{{"CFBundleDisplayName", ""}, {"CFBundleName", "Named"}},
         "Named",
         "(null)",
         "(null)",
         "(null)"},
        {{{"CFBundleDisplayName", "(null)"}, {"CFBundleName", ""}, {"CFBundleExecutable", "exe"}},
         "exe",
         "(null)",
         "(null)",
         "(null)"},
        {{{"CFBundleDisplayName", nullptr}, {"CFBundleExecutable", "exe"}},
         "exe",
         "(null)",
         "(null)",
         "(null)"},
        {json::object(), "(null)", "(null)", "(null)", "(null)"},
        // Values that are no text (nor a number) are no identity: they read as missing.
        {{{"CFBundleDisplayName", {{"a", 1}}},
          {"CFBundleName", json::array({"x"})},
          {"CFBundleExecutable", true},
          {"CFBundleIdentifier", {{"a", 1}}},
          {"CFBundleShortVersionString", json::array()},
          {"CFBundleVersion", false}},
         "(null)",
         "(null)",
         "(null)",
         "(null)"},
        {{{"CFBundleDisplayName", json::array({"x"})}, {"CFBundleName", "Named"}},
         "Named",
         "(null)",
         "(null)",
         "(null)"},
    };
    for (const auto& row : rows) {
        // A new scratch bundle is made for each row, so no row sees the info of the row before it.
        ScratchBundle bundle(row.info);
        Utils& u = Utils::sharedInstance();
        EXPECT_EQ(u.getAppName(), row.name) << row.info;
        EXPECT_EQ(u.getAppIdentifier(), row.identifier) << row.info;
        EXPECT_EQ(u.getAppVersion(), row.version) << row.info;
        EXPECT_EQ(u.getAppBuildVersion(), row.build) << row.info;
    }
}

TEST(UtilsIdentity, CreationWritesTheProcessReport) {
    ScratchBundle bundle;
    std::mutex mutex;
    std::vector<std::string> lines;
    // Lines starting with "[SandboxEnabled]" are left out, so the list holds only the process
    // report.
    log::setCaptureForTesting([&](log::Level, const std::string& line) {
        std::lock_guard lock(mutex);
        if (!line.starts_with("[SandboxEnabled]")) lines.push_back(line);
    });
    // Forces a fresh Utils, so its constructor runs and logs the report while the capture is set.
    Utils::resetForTesting();
    Utils& u = Utils::sharedInstance();
    // The capture is cleared before the checks, so no later log line can change lines while it is
    // read, and the callback stops referring to these locals before they go away.
    log::setCaptureForTesting({});
    // The font list comes from the desktop, which the application asks once Utils exists.
    EXPECT_EQ(u.availableFonts, nlohmann::json::array());
    EXPECT_FALSE(u.wantRelaunch);
    EXPECT_EQ(u.http_server_port, 0);
    // The report must be exactly these eight lines in this order. The GUID pattern allows 36 hex
    // digits and dashes, and each count must be a positive number with no leading zero.
    EXPECT_THAT(lines, ElementsAre("NSProcessInfo:", StartsWith("\tProcess Name: "),
                                   "\tPID: " + std::to_string(getpid()),
                                   MatchesRegex("\tProcess GUID: [-0-9a-f]{36}"),
                                   StartsWith("\tOS Version: Linux "),
                                   MatchesRegex("\tTotal Processors: [1-9][0-9]*"),
                                   MatchesRegex("\tActive Processors: [1-9][0-9]*"),
                                   MatchesRegex("\tTotal RAM: [1-9][0-9]* bytes")));
}

TEST(UtilsIdentity, LaunchArgumentsDropTheProgramPath) {
    ScratchBundle bundle;
    Utils& u = Utils::sharedInstance();
    // The first argument is the program path and is dropped, so a one-item list yields nothing. An
    // empty list also yields nothing.
    Utils::setLaunchArguments({"/usr/bin/oriole"});
    EXPECT_TRUE(u.getAppArgv().empty());
    Utils::setLaunchArguments({"/usr/bin/oriole", "--bundle", "a b"});
    EXPECT_THAT(u.getAppArgv(), ElementsAre("--bundle", "a b"));
    Utils::setLaunchArguments({});
    EXPECT_TRUE(u.getAppArgv().empty());
}

TEST(UtilsIdentity, ResourceLookup) {
    ScratchBundle bundle;
    // outside.txt sits beside the resources folder, not inside it. The ".." rows below can reach
    // it, yet they must still be refused.
    oriole::testing::writeFile(bundle.resources() / "top.txt", "x");
    oriole::testing::writeFile(bundle.resources() / "sounds" / "a b.wav", "x");
    oriole::testing::writeFile(bundle.root() / "outside.txt", "x");
    Utils& u = Utils::sharedInstance();
    const std::string res = bundle.resources().string();
    EXPECT_EQ(u.pathForResource("top.txt"), res + "/top.txt");
    EXPECT_EQ(u.pathForResource("sounds/a b.wav"), res + "/sounds/a b.wav");
    // The "./" prefix and the doubled slash are normalised away, so the answer matches the plain
    // form of the same path.
    EXPECT_EQ(u.pathForResource("./sounds//a b.wav"), res + "/sounds/a b.wav");
    // Empty names, missing files, a folder name with a trailing slash and paths that leave the
    // resources folder all give nullopt.
    for (const std::string missing :
         {"", "nothing.txt", "sounds/", "../../outside.txt", "sounds/../../../outside.txt"})
        EXPECT_EQ(u.pathForResource(missing), std::nullopt) << missing;
}

TEST(UtilsIdentity, TextConversions) {
    ScratchBundle bundle;
    Utils& u = Utils::sharedInstance();
    // convertDictionaryToJSON writes compact JSON and gives nullopt for a null or for text that is
    // not valid UTF-8. obj2string always returns text: "(null)" for null, strings without quotes,
    // numbers as digits, and invalid bytes as U+FFFD (EF BF BD).
    EXPECT_EQ(u.convertDictionaryToJSON({{"a", 1}, {"b", "c"}}), R"({"a":1,"b":"c"})");
    EXPECT_EQ(u.convertDictionaryToJSON(nullptr), std::nullopt);
    EXPECT_EQ(u.convertDictionaryToJSON({{"bad", "\xff"}}), std::nullopt);
    EXPECT_EQ(u.obj2string(nullptr), "(null)");
    EXPECT_EQ(u.obj2string(nlohmann::json("text")), "text");
    EXPECT_EQ(u.obj2string(nlohmann::json(5)), "5");
    EXPECT_EQ(u.obj2string(nlohmann::json{{"bad", "\xff"}}), "{\"bad\":\"\xEF\xBF\xBD\"}");

    const std::vector<std::pair<std::string, std::string>> urls = {
        {"HTTP://Example.COM/Path", "example.com/path"},
        {"hTTpS://Host/A?B=C", "host/a?b=c"},
        {"http://https://x", "https://x"},
        {"FTP://X", "ftp://x"},
        {"ÄBC://Ü", "äbc://ü"},
        {"", ""},
        {"HTTP://\xff", "\xff"},
    };
    for (const auto& [in, out] : urls) EXPECT_EQ(u.webUrlToMacUrl(in), out) << in;
}

TEST(UtilsIdentity, Md5MatchesTheReferenceVectors) {
    ScratchBundle bundle;
    Utils& u = Utils::sharedInstance();
    // The last row shows that md5Digest hashes only up to the first NUL byte: "abc\0def" gives the
    // digest of "abc".
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string("abc\0def", 7), "900150983cd24fb0d6963f7d28e17f72"},
    };
    for (const auto& [text, digest] : vectors) EXPECT_EQ(u.md5Digest(text), digest) << text;
}

TEST(UtilsIdentity, EncodingNames) {
    ScratchBundle bundle;
    Utils& u = Utils::sharedInstance();
    // Each row is a name, the identifier getEncodeByString must return and its charset name. Names
    // match ignoring case and surrounding whitespace. Unknown names, empty or absent names, and
    // names with stray bytes or an embedded NUL all fall back to 4 and "UTF-8".
    const std::vector<std::tuple<std::optional<std::string>, std::uint64_t, std::string>> rows = {
        {"ascii", 1, "ASCII"},
        {"nextstep", 2, "NEXTSTEP"},
        {"japaneseeuc", 3, "EUC-JP"},
        {"utf8", 4, "UTF-8"},
        {"isolatin1", 5, "ISO-8859-1"},
        {"symbol", 6, "ADOBE-SYMBOL"},
        {"nonlossyascii", 7, "NONLOSSY-ASCII"},
        {"shiftjis", 8, "SHIFT_JIS"},
        {"isolatin2", 9, "ISO-8859-2"},
        {"unicode", 10, "UTF-16"},
        {"windowscp1251", 11, "CP1251"},
        {"windowscp1252", 12, "CP1252"},
        {"windowscp1253", 13, "CP1253"},
        {"windowscp1254", 14, "CP1254"},
        {"windowscp1250", 15, "CP1250"},
        {"iso2022jp", 21, "ISO-2022-JP"},
        {"macosroman", 30, "MACINTOSH"},
        {"utf16", 10, "UTF-16"},
        {"utf16bigendian", 0x90000100, "UTF-16BE"},
        {"utf16littleendian", 0x94000100, "UTF-16LE"},
        {"  UTF8 \n", 4, "UTF-8"},
        {"\t\xC2\xA0ShiftJIS\r\n", 8, "SHIFT_JIS"},
        {"UTF16", 10, "UTF-16"},
        {"latin1", 4, "UTF-8"},
        {"utf-8", 4, "UTF-8"},
        {"", 4, "UTF-8"},
        {std::nullopt, 4, "UTF-8"},
        {"\xff"
         "ascii",
         4, "UTF-8"},
        {std::string("ascii\0x", 7), 4, "UTF-8"},
    };
    for (const auto& [name, identifier, charset] : rows) {
        EXPECT_EQ(u.getEncodeByString(name), (TextEncoding{identifier, charset}))
            << name.value_or("<none>");
    }
    // Every charset with a converter is one iconv knows.
    for (const auto& [name, identifier, charset] : rows) {
        // Identifiers 2, 6 and 7 are skipped because their charsets have no converter, so
        // g_convert is not expected to know them.
        if (identifier == 2 || identifier == 6 || identifier == 7) continue;
        GError* error = nullptr;
        gsize written = 0;
        // Converting one ASCII letter from UTF-8 into the charset proves iconv knows the name. A
        // null result fails the row and prints the GLib error message.
        GCharPtr converted(g_convert("A", 1, charset.c_str(), "UTF-8", nullptr, &written, &error));
        EXPECT_TRUE(converted) << charset << ": " << (error ? error->message : "");
        // The caller owns the GError set by g_convert, so it is freed here.
        if (error) g_error_free(error);
    }
}

}  // namespace
}  // namespace oriole
