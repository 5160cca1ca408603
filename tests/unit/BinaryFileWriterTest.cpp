/*
 * Drives BinaryFileWriter through its script bridge and checks what it writes, answers and alerts.
 * Each call finds a selector by script name and passes one JSON text argument with a fake desktop
 * in the call context. Answers arrive as "cb(<json>);" scripts on a recording target, and the fake
 * desktop collects alerts. Positioned writes cut the file at the offset before writing, and writes
 * of zero bytes fail with a fixed message. Unwritable paths raise an alert, while malformed
 * options are only logged. Image operations go through the fake desktop's encoder, and text reads
 * return directly or answer on the main loop.
 */
#include "FakeDesktop.h"
#include "ScriptTestSupport.h"
#include "TestContext.h"
#include "UtilsTestSupport.h"
#include "bridge/BinaryFileWriter.h"
#include "core/files/Base64.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace oriole::bridge {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::writeFile;

// The error text every failed positioned write answers with when it wrote zero bytes.
constexpr const char* kZeroBytes =
    "bytesWritten = 0; may be set to -1 on error [fileStream streamError]";

// A missing file streams nothing, so it reads as "" just like an empty file; cases that expect ""
// do not show the file exists.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

class BinaryFileWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = testing::makeScratchDir();
        // One writer per test, bound to this test's recording target, host and fake desktop.
        writer = std::make_shared<BinaryFileWriter>(target, &host, testAppContext(&desktop));
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // The options go in as one JSON text string, the form a script passes.
    Value call(const std::string& scriptName, const json& options) {
        return callText(scriptName, options.dump());
    }
    Value callText(const std::string& scriptName, const Value& argument) {
        // selectorForScriptName yields nothing for an unpublished name; the call is then skipped
        // and an empty Value returned.
        const auto selector = writer->bridgeClass().selectorForScriptName(scriptName);
        EXPECT_TRUE(selector) << scriptName;
        CallContext context;
        context.desktop = &desktop;
        // The target's count is taken before invoking, so answered() sees only scripts evaluated
        // by this call, including ones added later by the main loop.
        before = target->count();
        return selector ? writer->bridgeClass().invoke(*writer, *selector, {argument}, context)
                        : Value();
    }
    bool answered() const { return target->count() > before; }
    // The argument of the last callback call "cb(...);".
    json lastAnswer() const {
        const auto scripts = target->scripts();
        if (scripts.empty()) return nullptr;
        const std::string& text = scripts.back();
        EXPECT_TRUE(text.starts_with("cb(") && text.ends_with(");")) << text;
        return json::parse(text.substr(3, text.size() - 5));
    }
    // Builds an absolute path inside the scratch folder.
    std::string at(const std::string& relative) const { return (root / relative).string(); }

    fs::path root;
    std::shared_ptr<testing::RecordingTarget> target = std::make_shared<testing::RecordingTarget>();
    testing::FakeHost host;
    testing::FakeDesktop desktop;
    std::shared_ptr<BinaryFileWriter> writer;
    std::size_t before = 0;
};

TEST_F(BinaryFileWriterTest, PublishesTheSevenOperationsByTheirNames) {
    for (const char* name :
         {"writeBinaryArray", "base64ToFile", "writeTextToFile", "base64ToImageFile",
          "imageFileConvertToOthers", "getTextFromFile", "getImageFileInfo"})
        EXPECT_TRUE(writer->bridgeClass().selectorForScriptName(name)) << name;
}

// Each row gives the file before, the options, the file after and the answer. A write cuts the
// file at the offset, 0 by default, then writes once. A gap past the end fills with zero bytes,
// and array values wrap into a byte, so 256 becomes 0 and -1 becomes 255. With dataAppend false
// the file is replaced from the start. base64ToFile replaces the file even with dataAppend true.
// Rows that write nothing still cut the file at their offset and fail with kZeroBytes.
TEST_F(BinaryFileWriterTest, PositionedWritesCutThenWriteOnce) {
    const std::string b64 = base64EncodedString(std::string("\x01\x02\x03", 3));
    const struct {
        const char* name;
        const char* existing;  // nullptr: no file before
        json options;          // filePath and callback are added
        std::string after;
        json answer;  // filePath is added on success
    } cases[] = {
        {"writeBinaryArray",
         nullptr,
         {{"data", {72, 105}}},
         "Hi",
         {{"success", true}, {"bytesWritten", 2}}},
        {"writeBinaryArray",
         "old content",
         {{"data", {256, -1}}},
         std::string("\x00\xff", 2),
         {{"success", true}, {"bytesWritten", 2}}},
        {"writeTextToFile",
         "0123456789",
         {{"text", "ab"}, {"offset", 4}},
         "0123ab",
         {{"success", true}, {"bytesWritten", 2}}},
        {"writeTextToFile",
         "0123",
         {{"text", "é"}, {"offset", 4}, {"dataAppend", true}},
         "0123é",
         {{"success", true}, {"bytesWritten", 2}}},
        {"writeTextToFile",
         "0123456789",
         {{"text", "ab"}, {"offset", 4}, {"dataAppend", false}},
         "ab",
         {{"success", true}, {"bytesWritten", 2}}},
        {"writeTextToFile",
         "0123",
         {{"text", "ab"}, {"offset", 6}},
         std::string("0123\0\0ab", 8),
         {{"success", true}, {"bytesWritten", 2}}},
        {"base64ToFile",
         "a much longer old content",
         {{"base64String", b64}},
         std::string("\x01\x02\x03", 3),
         {{"success", true}, {"bytesWritten", 3}, {"base64Code", b64}}},
        {"base64ToFile",
         "abc",
         {{"base64String", b64}, {"dataAppend", true}},
         std::string("\x01\x02\x03", 3),
         {{"success", true}, {"bytesWritten", 3}, {"base64Code", b64}}},
        {"writeTextToFile",
         "0123",
         {{"text", ""}},
         "",
         {{"success", false}, {"error", kZeroBytes}}},
        {"writeTextToFile",
         "0123",
         {{"text", 12}},
         "",
         {{"success", false}, {"error", kZeroBytes}}},
        {"writeBinaryArray",
         "0123",
         {{"data", json::array()}, {"offset", 2}},
         "01",
         {{"success", false}, {"error", kZeroBytes}}},
        {"writeBinaryArray",
         nullptr,
         json::object(),
         "",
         {{"success", false}, {"error", kZeroBytes}}},
        {"base64ToFile",
         "0123",
         {{"base64String", "!!!"}},
         "",
         {{"success", false}, {"error", kZeroBytes}}},
    };
    // Every row starts from a removed file, seeded only when the row names earlier content.
    for (const auto& c : cases) {
        const std::string path = at("f.bin");
        fs::remove(path);
        if (c.existing) writeFile(path, c.existing);
        json options = c.options;
        options["filePath"] = path;
        options["callback"] = "cb";
        // The call returns undefined; the result only comes through the callback script.
        EXPECT_TRUE(isUndefined(call(c.name, options))) << c.name;
        ASSERT_TRUE(answered()) << c.name << " " << c.options;
        json expected = c.answer;
        // Only a successful answer echoes filePath.
        if (expected["success"].get<bool>()) expected["filePath"] = path;
        EXPECT_EQ(lastAnswer(), expected) << c.name << " " << c.options;
        EXPECT_EQ(readAll(path), c.after) << c.name << " " << c.options;
    }
    // None of these outcomes, failures included, raises an alert.
    EXPECT_TRUE(desktop.fakePanels.alerts.empty());
}

TEST_F(BinaryFileWriterTest, WritingInPiecesAtTheFileLength) {
    const std::string path = at("pieces.txt");
    std::size_t length = 0;
    for (const std::string piece : {"one ", "two ", "three"}) {
        // Each piece is written at the current length, so the cut removes nothing and the pieces
        // join up.
        call("writeTextToFile", {{"filePath", path}, {"text", piece}, {"offset", length}});
        length += piece.size();
    }
    EXPECT_EQ(readAll(path), "one two three");
}

TEST_F(BinaryFileWriterTest, AWriteMakesTheFolderChainFirst) {
    const std::string path = at("a/b/c/note.txt");
    // The folders a, b and c do not exist beforehand; the write creates them.
    call("writeTextToFile", {{"filePath", path}, {"text", "hi"}, {"callback", "cb"}});
    EXPECT_EQ(readAll(path), "hi");
    EXPECT_EQ(lastAnswer()["success"], true);
}

// Covers text that is not JSON, an empty path, a path naming a folder, and a FIFO. Each raises one
// alert with the title "Can't save file", a non-empty message and a "Continue" button.
TEST_F(BinaryFileWriterTest, AnUnwritablePathRaisesTheAlertThenAnswersFailureWithoutError) {
    const struct {
        const char* name;
        Value argument;
    } cases[] = {
        {"writeTextToFile", "not json"},
        {"writeBinaryArray", json{{"filePath", ""}, {"data", {1}}, {"callback", "cb"}}.dump()},
        {"base64ToFile",
         json{{"filePath", root.string()}, {"base64String", "QQ=="}, {"callback", "cb"}}.dump()},
        {"writeTextToFile",
         json{{"filePath", at("fifo")}, {"text", "x"}, {"callback", "cb"}}.dump()},
    };
    // The FIFO is made before the loop so the last row finds it in place.
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    for (const auto& c : cases) {
        desktop.fakePanels.alerts.clear();
        EXPECT_TRUE(isUndefined(callText(c.name, c.argument)));
        ASSERT_EQ(desktop.fakePanels.alerts.size(), 1u) << c.name << " " << c.argument;
        EXPECT_EQ(desktop.fakePanels.alerts[0][0], "Can't save file");
        EXPECT_EQ(desktop.fakePanels.alerts[0][2], "Continue");
        EXPECT_FALSE(desktop.fakePanels.alerts[0][1].empty());
        // The non-JSON argument names no callback, so only the other rows are checked for a bare
        // failure answer with no error key.
        if (c.argument != "not json") {
            EXPECT_EQ(lastAnswer(), json({{"success", false}}));
        }
    }
    // The failed write leaves the FIFO as it was rather than replacing it with a regular file.
    EXPECT_TRUE(fs::is_fifo(at("fifo")));
}

// Data that is not an array, an array holding a non-number, and a non-boolean dataAppend each stop
// the call before any file is touched. No callback runs, no file appears, and the log names the
// operation.
TEST_F(BinaryFileWriterTest, SetupErrorsAreLoggedAndAnswerNobody) {
    testing::LogCapture log;
    const json cases[] = {
        {{"data", "72"}},
        {{"data", {1, "x"}}},
        {{"data", {1}}, {"dataAppend", json::array()}},
    };
    for (const auto& c : cases) {
        json options = c;
        options["filePath"] = at("setup.bin");
        options["callback"] = "cb";
        EXPECT_TRUE(isUndefined(call("writeBinaryArray", options))) << c;
        EXPECT_FALSE(answered()) << c;
        EXPECT_FALSE(fs::exists(at("setup.bin"))) << c;
    }
    EXPECT_TRUE(log.contains("writeBinaryArray [Line "));
}

// The fake desktop treats "image:WxH" text as an image and writes the format's enum number, a
// colon and the source bytes, so each output shows which format was chosen. Without imageType, PNG
// is used.
TEST_F(BinaryFileWriterTest, ImagesAreEncodedByTypeAndWrittenWhole) {
    const std::string image = "image:3x2";
    const std::string b64 = base64EncodedString(image);
    writeFile(at("source.img"), image);
    const struct {
        const char* name;
        json options;
        ImageFormat format;
    } cases[] = {
        {"base64ToImageFile", {{"base64String", b64}, {"imageType", "gif"}}, ImageFormat::Gif},
        {"base64ToImageFile", {{"base64String", b64}, {"imageType", "JPG"}}, ImageFormat::Png},
        {"base64ToImageFile", {{"base64String", b64}}, ImageFormat::Png},
        {"base64ToImageFile",
         {{"base64String", b64}, {"imageType", "jpeg"}},
         ImageFormat::Jpeg2000},
        {"imageFileConvertToOthers",
         {{"orgFilePath", at("source.img")}, {"imageType", "eps"}},
         ImageFormat::Eps},
        {"imageFileConvertToOthers",
         {{"orgFilePath", at("source.img")}, {"imageType", "tif"}},
         ImageFormat::Tiff},
    };
    for (const auto& c : cases) {
        // The out folder does not exist yet, so image writes also create missing folders.
        const std::string path = at("out/image.file");
        json options = c.options;
        options["filePath"] = path;
        options["callback"] = "cb";
        call(c.name, options);
        // Image answers carry only success and filePath, not a byte count.
        EXPECT_EQ(lastAnswer(), json({{"success", true}, {"filePath", path}})) << c.options;
        EXPECT_EQ(readAll(path), std::to_string(static_cast<int>(c.format)) + ":" + image)
            << c.options;
    }
}

// Text that is not an image, empty or absent base64, and a missing, FIFO or folder source each
// answer failure with filePath. The existing target keeps its old content, so nothing is written
// before the image is read.
TEST_F(BinaryFileWriterTest, AnUnreadableSourceImageWritesNothing) {
    writeFile(at("target.png"), "old");
    writeFile(at("text.txt"), "not an image");
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    const struct {
        const char* name;
        json options;
    } cases[] = {
        {"base64ToImageFile", {{"base64String", base64EncodedString(std::string("text"))}}},
        {"base64ToImageFile", {{"base64String", ""}}},
        {"base64ToImageFile", json::object()},
        {"imageFileConvertToOthers", {{"orgFilePath", at("text.txt")}}},
        {"imageFileConvertToOthers", {{"orgFilePath", at("missing.png")}}},
        {"imageFileConvertToOthers", {{"orgFilePath", at("fifo")}}},
        {"imageFileConvertToOthers", {{"orgFilePath", root.string()}}},
    };
    for (const auto& c : cases) {
        json options = c.options;
        options["filePath"] = at("target.png");
        options["callback"] = "cb";
        call(c.name, options);
        EXPECT_EQ(lastAnswer(), json({{"success", false}, {"filePath", at("target.png")}}))
            << c.options;
        EXPECT_EQ(readAll(at("target.png")), "old") << c.options;
    }
}

// With async false the text is the call's return value and no callback runs. The encoding comes
// from a number or from a name that is trimmed and matched without regard to case. An unknown
// name, a number the reader cannot use, a file not valid in the chosen encoding, a missing file, a
// folder or no path all return "".
TEST_F(BinaryFileWriterTest, ReadsTextSynchronouslyInTheChosenEncoding) {
    writeFile(at("latin1.txt"), "caf\xe9");
    writeFile(at("utf8.txt"), "caf\xc3\xa9");
    const struct {
        json options;
        std::string text;
    } cases[] = {
        {{{"filePath", at("utf8.txt")}}, "café"},
        {{{"filePath", at("latin1.txt")}, {"NSStringEncoding", 5}}, "café"},
        {{{"filePath", at("latin1.txt")}, {"encode", "isolatin1"}}, "café"},
        {{{"filePath", at("latin1.txt")}, {"encode", " ISOLatin1 "}, {"NSStringEncoding", 4}},
         "café"},
        {{{"filePath", at("latin1.txt")}, {"encode", "no such"}}, ""},
        {{{"filePath", at("latin1.txt")}}, ""},
        {{{"filePath", at("utf8.txt")}, {"NSStringEncoding", 999}}, ""},
        {{{"filePath", at("missing.txt")}}, ""},
        {{{"filePath", root.string()}}, ""},
        {json::object(), ""},
    };
    for (const auto& c : cases) {
        json options = c.options;
        // async false picks the direct return; the next test leaves it out and gets the callback
        // form.
        options["async"] = false;
        options["callback"] = "cb";
        EXPECT_EQ(call("getTextFromFile", options), c.text) << c.options;
        EXPECT_FALSE(answered()) << c.options;
    }
}

TEST_F(BinaryFileWriterTest, ReadsTextInTheBackgroundAndAnswersOnTheMainThread) {
    writeFile(at("utf8.txt"), "caf\xc3\xa9");
    const struct {
        std::string path;
        bool success;
        std::string content;
    } cases[] = {{at("utf8.txt"), true, "café"}, {at("missing.txt"), false, ""}};
    for (const auto& c : cases) {
        // Without async false the call returns "" at once and the answer is evaluated later.
        EXPECT_EQ(call("getTextFromFile", {{"filePath", c.path}, {"callback", "cb"}}), "");
        // runMainLoopUntil drives the main loop until the background read's answer appears,
        // failing the test if it never does.
        ASSERT_TRUE(testing::runMainLoopUntil([&] { return answered(); })) << c.path;
        const json answer = lastAnswer();
        EXPECT_EQ(answer["success"], c.success);
        EXPECT_EQ(answer["content"], c.content);
        if (c.success) {
            // On success error is present but empty; on failure it carries the system's message
            // for a missing file.
            EXPECT_EQ(answer["error"], "");
        } else {
            EXPECT_NE(answer["error"].get<std::string>().find("No such file"), std::string::npos)
                << answer;
        }
    }
    // Every answer script, including the background read's, was evaluated on the main thread.
    EXPECT_FALSE(target->evaluatedOffMainThread());
}

TEST_F(BinaryFileWriterTest, ImageInfoAnswersTheSizeOfAnImageOnly) {
    writeFile(at("pic"), "image:640x480");
    writeFile(at("text"), "words");
    const struct {
        std::string path;
        json answer;
    } cases[] = {
        {at("pic"), {{"success", true}, {"data", {{"width", 640.0}, {"height", 480.0}}}}},
        {at("text"), {{"success", false}}},
        {at("missing"), {{"success", false}}},
        {"", {{"success", false}}},
    };
    // Only a readable image answers with data, its width and height as floating-point numbers;
    // text, a missing file and an empty path answer a bare failure.
    for (const auto& c : cases) {
        call("getImageFileInfo", {{"path", c.path}, {"callback", "cb"}});
        EXPECT_EQ(lastAnswer(), c.answer) << c.path;
    }
}

}  // namespace
}  // namespace oriole::bridge
