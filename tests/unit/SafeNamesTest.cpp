// Names that become one path component, one bus name, or an opened file: the item a path names
// itself, the safe path component, the application id on the session bus, and which opened
// items are local files.
#include "core/files/FilePath.h"
#include "core/files/OpenedItems.h"
#include "core/identity/ApplicationId.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace oriole {
namespace {

using namespace std::string_literals;

// itemPathOf drops trailing "/" and "." steps but keeps inner ones and "..". A path made only of
// such steps keeps "/" or ".", and "" stays "".
TEST(ItemPath, TrailingStepsGoAndOnlyNamedItemsAreItemsOfTheirOwn) {
    const std::pair<std::string, std::string> rows[] = {
        {"w/link/", "w/link"},
        {"w/link/.", "w/link"},
        {"w/link//", "w/link"},
        {"w/link/./", "w/link"},
        {"w/link/.//./", "w/link"},
        {"/", "/"},
        {"//", "/"},
        {"/.", "/"},
        {".", "."},
        {"./", "."},
        {"", ""},
        {"a/..", "a/.."},
        {"a/./b", "a/./b"},
        {".hidden/", ".hidden"},
        {"a/.x/", "a/.x"},
    };
    for (const auto& [path, item] : rows) EXPECT_EQ(itemPathOf(path), item) << path;

    // A path names an item of its own when its last real step is a name. "...", "a/..b" and
    // ".hidden" count as names, while "..", ".", the root and "" do not.
    for (const char* own : {"a", "a/", "a/.", "/a/b/", "...", "a/..b", ".hidden"})
        EXPECT_TRUE(namesItemOfItsOwn(own)) << own;
    for (const char* none : {"", ".", "./", "/", "/.", "..", "a/..", "a/../", "a/../."})
        EXPECT_FALSE(namesItemOfItsOwn(none)) << none;
}

// Only "", ".", "..", "/" and control bytes (DEL included) are escaped, as "%" plus two uppercase
// hex digits. "" becomes "%". Dots inside "../../.." stay because only a whole "." or ".."
// component is escaped. A lone invalid byte such as \xff is kept.
TEST(SafePathComponent, TheRuleTable) {
    const std::pair<std::string, std::string> rows[] = {
        // Safe names stay as they are.
        {"App", "App"},
        {"my app (A)", "my app (A)"},
        {"Ünïcode.B", "Ünïcode.B"},
        {"100% sure", "100% sure"},
        {"...", "..."},
        {".hidden", ".hidden"},
        {"bad\xff", "bad\xff"},
        // The rest is escaped.
        {"", "%"},
        {".", "%2E"},
        {"..", "%2E%2E"},
        {"/", "%2F"},
        {"a/b", "a%2Fb"},
        {"../../..", "..%2F..%2F.."},
        {"a\nb", "a%0Ab"},
        {"a\0b"s, "a%00b"},
        {"\t\x1f\x7f", "%09%1F%7F"},
    };
    // The "s" suffix on rows like "a\0b"s keeps the embedded NUL, which a plain literal would cut
    // off.
    for (const auto& [name, safe] : rows) EXPECT_EQ(safePathComponent(name), safe) << name;
}

TEST(SafePathComponent, AlwaysOneComponentAndDistinctForDistinctUnsafeNames) {
    // (A safe name that is itself an escape, such as "%2E", keeps naming its folder, which it
    // then shares with the name it escapes.)
    const std::vector<std::string> names = {
        "",
        ".",
        "..",
        "/",
        "//",
        "a/b",
        "a\nb",
        "a\0b"s,
        "a\rb",
        "../x",
        "x/..",
        std::string(300, 'x'),
        std::string(299, 'x') + "y",
        std::string(200, '/'),
        std::string(120, '.') + "/" + std::string(200, 'e'),
        std::string(237, 'x') + "é" + std::string(30, 'x'),  // cut inside the "é"
    };
    std::set<std::string> seen;
    // Names over 150 bytes are expected to be cut and to end in "~" plus 16 hex digits.
    const std::regex hashed(".*~[0-9a-f]{16}");
    for (const auto& name : names) {
        const std::string safe = safePathComponent(name);
        EXPECT_FALSE(safe.empty()) << name;
        EXPECT_NE(safe, ".");
        EXPECT_NE(safe, "..");
        // The "s" suffix puts the NUL into the set of searched characters.
        EXPECT_EQ(safe.find_first_of("/\0\n"s), std::string::npos) << safe;
        EXPECT_LE(safe.size(), 255u) << name;
        // Cutting must never split a multibyte character, which the "é" row tests.
        EXPECT_TRUE(g_utf8_validate(safe.data(), static_cast<gssize>(safe.size()), nullptr))
            << safe;
        EXPECT_EQ(std::regex_match(safe, hashed), name.size() > 150) << safe;
        // insert fails on a duplicate, so two names sharing one result fail here.
        EXPECT_TRUE(seen.insert(safe).second) << "two names share " << safe;
    }
    // A cut name keeps whole characters and whole escapes, then the hash.
    EXPECT_EQ(safePathComponent(std::string(237, 'x') + "é" + std::string(30, 'x')).find('~'),
              237u);
    // Each "/" escapes to three bytes, so 79 whole escapes make 237 bytes before "~", and 237 + 1
    // + 16 = 254 stays within 255.
    EXPECT_EQ(safePathComponent(std::string(200, '/')).find('~'), 79u * 3);
}

// Ids that are valid application ids pass unchanged. The others get the "org.oriole.App.id_"
// prefix, and each escaped byte becomes "_" plus two uppercase hex digits, for example a space as
// "_20" and "." as "_2E".
TEST(BusApplicationId, ValidIdsStayOthersAreEscapedAndNeverShared) {
    for (const char* valid : {"org.oriole.E2E", "org.example.my-app", "a.b_c", "io.x.Y2"})
        EXPECT_EQ(busApplicationId(valid), valid);
    // "_" itself escapes to "_5F", so "my_app (A)" and "my app (A)" stay distinct. "single" has
    // only one element, and an id already inside the prefix range is escaped too.
    const std::pair<std::string, std::string> escaped[] = {
        {"my app (A)", "org.oriole.App.id_my_20app_20_28A_29"},
        {"Ünïcode.B", "org.oriole.App.id__C3_9Cn_C3_AFcode_2EB"},
        {"", "org.oriole.App.id_"},
        {"org.7zip", "org.oriole.App.id_org_2E7zip"},  // an element may not start with a digit
        {"single", "org.oriole.App.id_single"},
        {"../x", "org.oriole.App.id__2E_2E_2Fx"},
        // The escaped range belongs to escaped ids only.
        {"org.oriole.App.id_x", "org.oriole.App.id_org_2Eoriole_2EApp_2Eid_5Fx"},
    };
    for (const auto& [id, bus] : escaped) EXPECT_EQ(busApplicationId(id), bus) << id;

    // At 264 bytes this id is well-formed but too long, so it must be hashed rather than kept.
    const std::string longValid = "org." + std::string(260, 'a');
    const std::vector<std::string> ids = {
        "my app (A)",
        "my_app (A)",
        "my app (a)",
        "Ünïcode.B",
        "Unicode.B",
        "a b",
        "a_b",
        "a_20b",
        "a/b",
        "a.b",
        "",
        ".",
        "..",
        "(null)",
        "a\nb",
        "a\0b"s,
        longValid,
        longValid + "b",
        std::string(300, ' '),
        std::string(300, ' ') + "x",
        "org.oriole.App.id_a_20b",
    };
    std::set<std::string> seen;
    // Ids over 200 bytes are expected to end in "_H" plus 32 hex digits.
    const std::regex hashed(".*_H[0-9a-f]{32}");
    for (const auto& id : ids) {
        const std::string bus = busApplicationId(id);
        EXPECT_TRUE(g_application_id_is_valid(bus.c_str())) << bus;
        // A well-known name is expected, never a unique ":" name.
        EXPECT_TRUE(g_dbus_is_name(bus.c_str()) && !g_dbus_is_unique_name(bus.c_str())) << bus;
        EXPECT_LE(bus.size(), 255u) << id;
        EXPECT_EQ(std::regex_match(bus, hashed), id.size() > 200) << bus;
        EXPECT_TRUE(seen.insert(bus).second) << "two ids share " << bus;
    }
}

// Accepts file URIs whose scheme is in any case and whose host is empty or localhost, and absolute
// paths, percent-decoding both. Other schemes and hosts, relative names, and any newline, CR or
// NUL, whether raw or encoded, give nullopt.
TEST(OpenedItems, OnlyLocalFilesReachThePage) {
    const std::pair<std::string, std::optional<std::string>> rows[] = {
        {"file:///tmp/a.txt", "/tmp/a.txt"},
        {"FILE:///tmp/a.txt", "/tmp/a.txt"},
        {"file://localhost/tmp/a%20b.txt", "/tmp/a b.txt"},
        {"file:///tmp/%C3%A9", "/tmp/é"},
        {"/tmp/plain path", "/tmp/plain path"},
        {"http://evil.example/x", std::nullopt},
        {"https://example.com/a.txt", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"data:,hello", std::nullopt},
        {"", std::nullopt},
        {"file://evil.example/etc/passwd", std::nullopt},
        {"file:relative", std::nullopt},
        {"relative/name", std::nullopt},
        {"file:///tmp/a\nb", std::nullopt},
        {"file:///tmp/a%0Ab", std::nullopt},
        {"file:///tmp/a%0Db", std::nullopt},
        {"file:///tmp/a%00b", std::nullopt},
        {"/tmp/a\nb", std::nullopt},
        {"/tmp/a\0b"s, std::nullopt},
    };
    for (const auto& [item, path] : rows) {
        std::string why;
        EXPECT_EQ(localPathOfOpenedItem(item, &why), path) << item;
        // why is filled exactly when the item is refused.
        EXPECT_EQ(why.empty(), path.has_value()) << item;
    }
}

}  // namespace
}  // namespace oriole
