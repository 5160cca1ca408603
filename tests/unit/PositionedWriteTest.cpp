/*
 * Checks the file helpers against a scratch folder: turning JSON numbers into bytes and offsets
 * into positions, truncating, probing, writing and reading files, telling file names from folder
 * paths, decoding text by encoding identifier and picking an image format by type name. Folders,
 * FIFOs, empty paths and embedded NUL bytes are among the refused paths, and each helper reports
 * the refusal its own way: false, an error value, or nullopt.
 */
#include "UtilsTestSupport.h"
#include "core/files/ImageFormat.h"
#include "core/files/PositionedWrite.h"
#include "core/files/TextEncoding.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace oriole::files {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::writeFile;

// Binary mode keeps every byte, so NUL bytes and padded files compare exactly.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Each test gets a fresh scratch folder. TearDown removes it with an error_code so that a failed
// removal does not throw.
class PositionedWriteTest : public ::testing::Test {
  protected:
    void SetUp() override { root = testing::makeScratchDir(); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string at(const std::string& relative) const { return (root / relative).string(); }
    fs::path root;
};

// Traced from the rows: each number is cut toward zero and its low eight bits kept. So 511.9 gives
// 511 and 0xff, -1.5 gives -1 and 0xff, and 256 and -256 give 0. true and false give 1 and 0,
// ±1e300 give 0, and the largest uint64 gives 0xff.
TEST(BytesOfNumbers, KeepTheLowEightBitsOfEachWholeValue) {
    const struct {
        json numbers;
        std::string bytes;
    } cases[] = {
        {json::array({72, 105}), "Hi"},
        {json::array({256, -1}), std::string("\x00\xff", 2)},
        {json::array({511.9, -1.5, 3.7, true, false}), std::string("\xff\xff\x03\x01\x00", 5)},
        {json::array({-256, 65, 1e300, -1e300}), std::string("\x00\x41\x00\x00", 4)},
        {json::array({std::numeric_limits<std::uint64_t>::max()}), "\xff"},
        {json::array(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(bytesOfNumbers(c.numbers), c.bytes) << c.numbers;
}

// Booleans pass, but text, a bare number, an object, or an array holding text, null or an array
// throws std::invalid_argument.
TEST(BytesOfNumbers, AnythingButAnArrayOfNumbersIsASetupError) {
    for (const json& bad : {json("72"), json(72), json::object(), json::array({1, "2"}),
                            json::array({1, nullptr}), json::array({json::array({1})})})
        EXPECT_THROW(bytesOfNumbers(bad), std::invalid_argument) << bad;
}

// Fractions are cut down (4.9 gives 4), and negative, NaN and infinite offsets give 0.
TEST(PositionOf, WholeNonNegativeBytes) {
    const struct {
        double offset;
        std::uint64_t position;
    } cases[] = {{0, 0},
                 {4, 4},
                 {4.9, 4},
                 {-3, 0},
                 {std::nan(""), 0},
                 {std::numeric_limits<double>::infinity(), 0}};
    for (const auto& c : cases) EXPECT_EQ(positionOf(c.offset), c.position) << c.offset;
}

// Each row rewrites ten bytes first: 4 keeps "0123", 0 empties the file, 12 pads two NUL bytes and
// 10 leaves it alone. A missing path answers false and is not created, and a folder, the empty
// path and a FIFO answer false too.
TEST_F(PositionedWriteTest, TruncateCutsOrExtendsOnlyARegularFile) {
    const struct {
        std::uint64_t offset;
        std::string after;
    } cases[] = {{4, "0123"}, {0, ""}, {12, std::string("0123456789\0\0", 12)}, {10, "0123456789"}};
    for (const auto& c : cases) {
        writeFile(at("ten"), "0123456789");
        EXPECT_TRUE(truncateFileAt(at("ten"), c.offset));
        EXPECT_EQ(readAll(at("ten")), c.after) << c.offset;
    }
    EXPECT_FALSE(truncateFileAt(at("missing"), 0));
    EXPECT_FALSE(fs::exists(at("missing")));
    EXPECT_FALSE(truncateFileAt(root.string(), 0));
    EXPECT_FALSE(truncateFileAt("", 0));
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(truncateFileAt(at("fifo"), 0));
}

// nullopt means writable. A missing file is created empty with mode 0600, and an existing file
// keeps its content.
TEST_F(PositionedWriteTest, ProbeCreatesAMissingFileOwnerOnlyAndNeverTouchesContent) {
    EXPECT_EQ(probeWritable(at("new")), std::nullopt);
    struct stat info {};
    ASSERT_EQ(::stat(at("new").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);

    writeFile(at("kept"), "kept");
    EXPECT_EQ(probeWritable(at("kept")), std::nullopt);
    EXPECT_EQ(readAll(at("kept")), "kept");

    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    const std::string unwritable[] = {"", root.string(), at("no/such/folder/file"), at("fifo"),
                                      std::string("/tmp/a\0b", 8)};
    for (const auto& path : unwritable) EXPECT_NE(probeWritable(path), std::nullopt) << path;
}

// Writing two bytes to a four-byte file gives six bytes when appending and two when replacing. An
// empty write still opens and counts 0.
TEST_F(PositionedWriteTest, OneWriteAppendsOrReplaces) {
    const struct {
        bool append;
        std::string after;
    } cases[] = {{true, "0123Hi"}, {false, "Hi"}};
    for (const auto& c : cases) {
        writeFile(at("f"), "0123");
        const WriteOutcome outcome = writeOnce(at("f"), "Hi", c.append);
        EXPECT_TRUE(outcome.opened);
        EXPECT_EQ(outcome.count, 2);
        EXPECT_EQ(readAll(at("f")), c.after);
    }
    const WriteOutcome empty = writeOnce(at("f"), "", true);
    EXPECT_TRUE(empty.opened);
    EXPECT_EQ(empty.count, 0);
    EXPECT_FALSE(writeOnce(root.string(), "x", true).opened);
    EXPECT_FALSE(writeOnce("", "x", true).opened);
}

// Anything but a regular file answers nullopt with a non-empty error. The third argument is an
// inclusive size limit: 3 reads the three-byte file, while 2 refuses it with "File too large".
TEST_F(PositionedWriteTest, ReadsOnlyRegularFiles) {
    writeFile(at("f"), std::string("a\0b", 3));
    std::string error;
    EXPECT_EQ(readRegularFile(at("f"), &error), std::string("a\0b", 3));
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    for (const auto& path :
         {at("missing"), root.string(), at("fifo"), std::string("/dev/zero"), std::string()}) {
        error.clear();
        EXPECT_EQ(readRegularFile(path, &error), std::nullopt) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
    EXPECT_EQ(readRegularFile(at("f"), &error, 3), std::string("a\0b", 3));
    EXPECT_EQ(readRegularFile(at("f"), &error, 2), std::nullopt);
    EXPECT_EQ(error, "File too large");
}

// True for a path ending in a name, whether it exists or not and even when relative. False for an
// existing folder, a trailing slash, "." or "..", the empty path and a path holding a NUL byte.
TEST_F(PositionedWriteTest, NamesFileOnlyForAFileName) {
    writeFile(at("f"), "x");
    const struct {
        std::string path;
        bool names;
    } cases[] = {{at("f"), true},        {at("new"), true}, {"relative", true},
                 {root.string(), false}, {at("d/"), false}, {at("f/."), false},
                 {at("f/.."), false},    {"", false},       {std::string("a\0b", 3), false}};
    for (const auto& c : cases) EXPECT_EQ(namesFile(c.path), c.names) << c.path;
}

// Bytes the chosen encoding cannot read answer nullopt, and empty input answers empty text. The
// ASSERT stops the test at the first identifier with no encoding; 0, 99 and 0xffffffff have none.
TEST(DecodeText, EachEncodingReadsItsOwnBytes) {
    const struct {
        std::uint64_t identifier;
        std::string bytes;
        std::optional<std::string> text;
    } cases[] = {
        {4, "caf\xc3\xa9", "caf\xc3\xa9"},
        {4, "caf\xe9", std::nullopt},
        {1, "plain", "plain"},
        {1, "caf\xe9", std::nullopt},
        {5, "caf\xe9", "caf\xc3\xa9"},
        {12, "\x80", "\xe2\x82\xac"},
        {8, "\x82\xa0", "\xe3\x81\x82"},
        {3, "\xa4\xa2", "\xe3\x81\x82"},
        {0x94000100, std::string("h\0i\0", 4), "hi"},
        {0x90000100, std::string("\0h\0i", 4), "hi"},
        {10, std::string("\xff\xfeh\0i\0", 6), "hi"},
        {0x9c000100, std::string("h\0\0\0", 4), "h"},
        {30, "\x8e", "\xc3\xa9"},
        {4, "", ""},
        {5, "", ""},
    };
    for (const auto& c : cases) {
        const auto encoding = encodingWithIdentifier(c.identifier);
        ASSERT_TRUE(encoding) << c.identifier;
        EXPECT_EQ(decodeText(c.bytes, *encoding), c.text) << c.identifier << " " << c.bytes;
    }
    for (const std::uint64_t unknown : {0ull, 99ull, 0xffffffffull})
        EXPECT_EQ(encodingWithIdentifier(unknown), std::nullopt) << unknown;
}

// Matching is exact and case-sensitive. "JPG", "Pdf", " png", "webp" and the empty type all fall
// back to Png, and both "tif" and "tiff" give Tiff.
TEST(ImageFormatForType, MatchesExactlyAndFallsBackToPng) {
    const struct {
        const char* type;
        ImageFormat format;
    } cases[] = {
        {"png", ImageFormat::Png},  {"gif", ImageFormat::Gif},       {"tiff", ImageFormat::Tiff},
        {"tif", ImageFormat::Tiff}, {"jpeg", ImageFormat::Jpeg2000}, {"jpg", ImageFormat::Jpeg},
        {"bmp", ImageFormat::Bmp},  {"pdf", ImageFormat::Pdf},       {"eps", ImageFormat::Eps},
        {"JPG", ImageFormat::Png},  {"", ImageFormat::Png},          {"webp", ImageFormat::Png},
        {" png", ImageFormat::Png}, {"Pdf", ImageFormat::Png},
    };
    for (const auto& c : cases) EXPECT_EQ(imageFormatForType(c.type), c.format) << c.type;
}

}  // namespace
}  // namespace oriole::files
