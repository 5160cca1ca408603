/*
 * Checks turning JSON into XML property list text and reading property list files back. Values a
 * property list cannot hold are refused, and a round trip through a file keeps every value except
 * a negative integer, which comes back as a real.
 */
#include "UtilsTestSupport.h"
#include "core/script/JsonText.h"
#include "core/script/PropertyList.h"

#include <gtest/gtest.h>

#include <string>

namespace oriole {
namespace {

using nlohmann::json;

TEST(PropertyList, WhatAPropertyListCannotHoldIsRefused) {
    const json cases[] = {json(nullptr), json{{"a", {1, nullptr}}}, json("bad \xff text"),
                          json{{"nul", std::string("a\0b", 3)}}};
    for (const auto& value : cases)
        EXPECT_FALSE(xmlPropertyList(value))
            << value.dump(-1, ' ', false, json::error_handler_t::replace);
    json deep = json::array();
    // Wrapping an empty array kMaxJsonNesting + 1 times takes it past the nesting limit.
    for (int i = 0; i < kMaxJsonNesting + 1; ++i) deep = json::array({deep});
    EXPECT_FALSE(xmlPropertyList(deep));
    // Negative integers are kept as reals, every other value as itself.
    const json value = {{"n", -3},   {"u", 7},   {"r", 0.5},
                        {"t", true}, {"s", "ü"}, {"l", json::array()}};
    const auto xml = xmlPropertyList(value);
    ASSERT_TRUE(xml);
    // The XML goes through a real file so the reading side is tested as well.
    const auto dir = testing::makeScratchDir();
    testing::writeFile(dir / "a.plist", *xml);
    std::string error;
    const auto back = readPropertyListFile((dir / "a.plist").string(), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(
        *back,
        (json{{"n", -3.0}, {"u", 7}, {"r", 0.5}, {"t", true}, {"s", "ü"}, {"l", json::array()}}));
}

// Text that is no property list, 100000 unclosed array tags, an empty file and a bad binary header
// are each refused with an error set. A missing file is refused too.
TEST(PropertyList, FilesThatHoldNoPropertyListOrNestTooDeepAreRefusedUnread) {
    const auto dir = testing::makeScratchDir();
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<array>";
    const std::pair<const char*, std::string> cases[] = {
        {"text", "not a property list"},
        {"deep", "<?xml version=\"1.0\"?><plist version=\"1.0\">" + deep},
        {"empty", ""},
        {"binary junk", std::string("bplist00\xff\xff\xff", 11)},
    };
    for (const auto& [name, bytes] : cases) {
        testing::writeFile(dir / name, bytes);
        std::string error;
        EXPECT_FALSE(readPropertyListFile((dir / name).string(), error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
    std::string error;
    EXPECT_FALSE(readPropertyListFile((dir / "missing").string(), error));
}

}  // namespace
}  // namespace oriole
