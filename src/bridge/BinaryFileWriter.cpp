/*
 * Carries out the page's file operations; each reads its options, makes the target's parent
 * folders where it writes, and answers through a Reply built from the options' callback name.
 * Byte, text and base64 writes share positionedWrite, which cuts the file to an offset, probes it
 * for writing, then writes once. The two image operations share writeImage, which encodes through
 * the desktop's image service and writes atomically. getTextFromFile reads either on the calling
 * thread or in the background, and getImageFileInfo measures through the desktop; scriptClass maps
 * each selector to its method and documents its options and answers.
 */
#include "bridge/BinaryFileWriter.h"

#include "bridge/WebViewDelegate.h"
#include "core/AppContext.h"
#include "core/Utils.h"
#include "core/files/Base64.h"
#include "core/files/FileOperations.h"
#include "core/files/ImageFormat.h"
#include "core/files/PositionedWrite.h"
#include "core/files/TextEncoding.h"
#include "core/runtime/Log.h"
#include "core/runtime/MainQueue.h"
#include "platform/Desktop.h"
#include "platform/WebViewHost.h"

#include <stdexcept>

namespace oriole::bridge {
namespace {

// Title and button of the warning alert that showErrorAlert raises when the write probe fails.
constexpr const char* kSaveFailedTitle = "Can't save file";
constexpr const char* kContinueButton = "Continue";
// The image formats a page names.
constexpr const char* kImageTypes =
    "'png' | 'gif' | 'tiff' | 'tif' | 'jpeg' | 'jpg' | 'bmp' | 'pdf' | 'eps'";
// Describes the imageType option of both image operations in the class table.
constexpr const char* kImageTypeText =
    "the format written: 'jpeg' is JPEG 2000, 'jpg' baseline JPEG; any other name writes PNG";
// Answered as `error` when a write reports no bytes written, including a base64 write whose file
// could not be opened.
constexpr const char* kZeroBytesError =
    "bytesWritten = 0; may be set to -1 on error [fileStream streamError]";

// The text encoding a read uses: `encode` by name when present, else the platform number
// `NSStringEncoding` (none when the number names no encoding), else UTF-8.
std::optional<TextEncoding> encodingOf(const Options& options, Utils& utils) {
    // A present `encode` decides alone: whatever Utils returns for the name, NSStringEncoding is
    // not read.
    if (options.find("encode")) return utils.getEncodeByString(options.text("encode"));
    if (options.find("NSStringEncoding")) {
        const double number = options.number("NSStringEncoding");
        // The negated comparison also rejects NaN; the upper bound is the largest double below
        // 2^64, so the cast below stays defined, and a fraction is cut toward zero (4.7 becomes
        // 4).
        if (!(number >= 0) || number > 18446744073709549568.0) return std::nullopt;
        return encodingWithIdentifier(static_cast<std::uint64_t>(number));
    }
    // With neither option, the default comes from encodingNamed given no name.
    return encodingNamed(std::nullopt);
}

// The text after the last slash, used in error messages: "/tmp/notes.txt" gives "notes.txt", a
// path without a slash comes back whole, and a trailing slash gives "".
std::string displayName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The whole file as text; none with the reason in `error`.
std::optional<std::string> readText(const std::string& path,
                                    const std::optional<TextEncoding>& encoding,
                                    std::string* error) {
    std::string reason;
    // readRegularFile leaves its reason in `reason` when it returns none, and that reason ends up
    // in the page's error.
    const auto bytes = files::readRegularFile(path, &reason);
    if (!bytes) {
        *error = "The file “" + displayName(path) + "” couldn’t be opened: " + reason + ".";
        return std::nullopt;
    }
    std::optional<std::string> text;
    // When no encoding was found, decoding is skipped, so the error names the encoding "unknown".
    if (encoding) text = decodeText(*bytes, *encoding);
    if (!text)
        *error = "The file “" + displayName(path) + "” couldn’t be opened using text encoding " +
                 (encoding ? encoding->charset : std::string("unknown")) + ".";
    return text;
}

}  // namespace

// Binds the object to the root's web view, host window and application context.
std::shared_ptr<BridgeObject> BinaryFileWriter::create(WebViewDelegate& root) {
    return std::make_shared<BinaryFileWriter>(root.webView(), root.host(), root.app());
}

BinaryFileWriter::BinaryFileWriter(std::weak_ptr<ScriptTarget> webView, platform::WebViewHost* host,
                                   const AppContext& app)
    : webView_(std::move(webView)), host_(host), app_(app) {}

const BridgeClass& BinaryFileWriter::bridgeClass() const {
    return scriptClass();
}

const BridgeClass& BinaryFileWriter::scriptClass() {
    // Built once on the first call; C++ initializes function-local statics once even under
    // concurrent calls, so every caller gets the same table.
    static BridgeClass& cls = []() -> BridgeClass& {
        static BridgeClass c("BinaryFileWriter");
        c.names({
            {"writeBinaryArray:", "writeBinaryArray"},
            {"base64ToFile:", "base64ToFile"},
            {"writeTextToFile:", "writeTextToFile"},
            {"base64ToImageFile:", "base64ToImageFile"},
            {"imageFileConvertToOthers:", "imageFileConvertToOthers"},
            {"getTextFromFile:", "getTextFromFile"},
            {"getImageFileInfo:", "getImageFileInfo"},
        });
        // A setup error (say, `data` that is not an array of numbers) is logged with the
        // operation's name and answers nobody.
        c.op("writeBinaryArray:", &BinaryFileWriter::writeBinaryArray)
            .onFailureNoAnswer("writeBinaryArray")
            .doc(
                "Writes bytes given as numbers to a file, cut to the offset first; the callback "
                "hears how many were written.")
            .option("callback", "callback", "receives the answer")
            .option("filePath", "string", "the file to write; missing folders are made")
            .option("data", "number[]", "the bytes, each number's low 8 bits")
            .option("offset", "number", "the length the file is cut to before writing", 0)
            .option("dataAppend", "boolean", "write after the cut instead of from the start", true)
            .answer("success", "boolean", "whether the bytes were written")
            .answer("filePath", "string", "the file written, on success")
            .answer("bytesWritten", "number", "how many bytes were written, on success")
            .answer("error", "string", "why nothing was written");
        c.op("base64ToFile:", &BinaryFileWriter::base64ToFile)
            .onFailureNoAnswer("base64ToFile")
            .doc(
                "Writes the bytes of a base64 text to a file; the callback hears how many were "
                "written.")
            .option("callback", "callback", "receives the answer")
            .option("filePath", "string", "the file to write; missing folders are made")
            .option("base64String", "string", "the bytes in base64")
            .option("dataAppend", "boolean", "add to the file instead of replacing it", false)
            .answer("success", "boolean", "whether the bytes were written")
            .answer("filePath", "string", "the file written, on success")
            .answer("bytesWritten", "number", "how many bytes were written, on success")
            .answer("base64Code", "string", "the base64 text given, on success")
            .answer("error", "string", "why nothing was written");
        c.op("writeTextToFile:", &BinaryFileWriter::writeTextToFile)
            .onFailureNoAnswer("writeTextToFile")
            .doc(
                "Writes a text as UTF-8 to a file, cut to the offset first; the callback hears "
                "how many bytes were written.")
            .option("callback", "callback", "receives the answer")
            .option("filePath", "string", "the file to write; missing folders are made")
            .option("text", "string", "the text to write")
            .option("offset", "number", "the length the file is cut to before writing", 0)
            .option("dataAppend", "boolean", "write after the cut instead of from the start", true)
            .answer("success", "boolean", "whether the text was written")
            .answer("filePath", "string", "the file written, on success")
            .answer("bytesWritten", "number", "how many bytes were written, on success")
            .answer("error", "string", "why nothing was written");
        c.op("base64ToImageFile:", &BinaryFileWriter::base64ToImageFile)
            .onFailureNoAnswer("base64ToImageFile")
            .doc(
                "Writes an image given in base64 to a file in the chosen format; the callback "
                "hears whether it was written.")
            .option("callback", "callback", "receives the answer")
            .option("filePath", "string", "the image file to write; missing folders are made")
            .option("base64String", "string", "the source image's bytes in base64")
            .option("imageType", kImageTypes, kImageTypeText, "png")
            .answer("success", "boolean", "whether the image was written")
            .answer("filePath", "string", "the file named");
        c.op("imageFileConvertToOthers:", &BinaryFileWriter::imageFileConvertToOthers)
            .onFailureNoAnswer("imageFileConvertToOthers")
            .doc(
                "Writes an image file's image to another file in the chosen format; the "
                "callback hears whether it was written.")
            .option("callback", "callback", "receives the answer")
            .option("filePath", "string", "the image file to write; missing folders are made")
            .option("orgFilePath", "string", "the source image file")
            .option("imageType", kImageTypes, kImageTypeText, "png")
            .answer("success", "boolean", "whether the image was written")
            .answer("filePath", "string", "the file named");
        // Unlike the other operations, this one registers a failure value of "" alongside its
        // name, matching that it returns a text to the page.
        c.op("getTextFromFile:", &BinaryFileWriter::getTextFromFile)
            .onFailure("", "getTextFromFile")
            .doc(
                "Reads a text file: answers its text when async is false, else the empty text "
                "and the callback receives the text later.")
            .option("callback", "callback", "receives the answer when async")
            .option("filePath", "string", "the file to read")
            .option("encode", "string",
                    "the text encoding by name; wins over NSStringEncoding when both are given")
            .option("NSStringEncoding", "number", "the text encoding by its platform number", 4)
            .option("async", "boolean", "read in the background and answer through the callback",
                    true)
            .answer("success", "boolean", "whether the file was read")
            .answer("error", "string", "why it could not be read; empty on success")
            .answer("content", "string", "the file's text; empty on failure");
        c.op("getImageFileInfo:", &BinaryFileWriter::getImageFileInfo)
            .onFailureNoAnswer("getImageFileInfo")
            .doc("Reads an image file's size; the callback receives it.")
            .option("callback", "callback", "receives the answer")
            .option("path", "string", "the image file")
            .answer("success", "boolean", "whether the file was read as an image")
            .answer("data", "{ width: number; height: number }", "the image's size, on success");
        return c;
    }();
    return cls;
}

// A missing callback option gives an empty callback name.
Reply BinaryFileWriter::replyFor(const Options& options) const {
    return Reply(webView_, options.text("callback").value_or(""));
}

// When Utils gives no parent, no folder is made.
void BinaryFileWriter::makeParentFolders(const std::string& path) const {
    Utils& utils = *app_.utils;
    const std::string parent = utils.getPathParentPath(path);
    if (!parent.empty()) utils.createDirWithPath(parent);
}

void BinaryFileWriter::showErrorAlert(const std::string& message,
                                      const std::string& additionalInfo) {
    platform::Desktop* desktop = app_.desktop;
    // Without a desktop there is no alert; the message and reason go to the error log instead.
    if (!desktop) {
        log::error("{}: {}", message, additionalInfo);
        return;
    }
    // Without a host the alert is raised with no parent window.
    desktop->panels().runWarningAlert(host_ ? host_->window() : nullptr, message, additionalInfo,
                                      kContinueButton);
}

// ---- positioned writes --------------------------------------------------------------------

void BinaryFileWriter::writeBinaryArray(const Options& options) {
    const nlohmann::json* data = options.find("data");
    // Without `data` the payload is empty, so the write reports zero bytes and answers the
    // zero-bytes error.
    const std::string bytes = data ? files::bytesOfNumbers(*data) : std::string();
    // A missing offset gives position 0 and dataAppend defaults to true, as the class table
    // states.
    positionedWrite(options, Payload::Bytes, bytes, files::positionOf(options.number("offset")),
                    options.flag("dataAppend", true));
}

void BinaryFileWriter::writeTextToFile(const Options& options) {
    positionedWrite(options, Payload::Text, options.text("text").value_or(""),
                    files::positionOf(options.number("offset")), options.flag("dataAppend", true));
}

void BinaryFileWriter::base64ToFile(const Options& options) {
    const std::string base64 = options.text("base64String").value_or("");
    const auto decoded = dataFromBase64String(base64);
    // base64ToFile has no offset option, so 0 is passed as the cut length, and its dataAppend
    // defaults to false, unlike the other two writes.
    positionedWrite(options, Payload::Base64, std::string(decoded.begin(), decoded.end()), 0,
                    options.flag("dataAppend", false));
}

void BinaryFileWriter::positionedWrite(const Options& options, Payload kind,
                                       const std::string& payload, std::uint64_t offset,
                                       bool append) {
    // Made first so that every branch below can answer the page.
    const Reply reply = replyFor(options);
    const std::string path = options.text("filePath").value_or("");
    // Folders come before the cut and the probe so that both work on a path whose folder exists.
    makeParentFolders(path);
    files::truncateFileAt(path, offset);

    nlohmann::json result = {{"success", false}};
    // probeWritable returns a reason only when the file cannot be written; the user sees an alert
    // and the page gets only {success: false}.
    if (const auto failure = files::probeWritable(path)) {
        showErrorAlert(kSaveFailedTitle, "“" + path + "”: " + *failure);
        reply.send(result);
        return;
    }
    const files::WriteOutcome outcome = files::writeOnce(path, payload, append);
    // For bytes and text an unopened file answers only {success: false}; a base64 write goes on,
    // and the count then chooses between success and the zero-bytes error.
    if (!outcome.opened && kind != Payload::Base64) {
        reply.send(result);
        return;
    }
    // Writing the text "abc" gives a count of 3 and answers {success: true, filePath,
    // bytesWritten: 3}; a base64 write also echoes the base64 text it was given.
    if (outcome.count > 0) {
        result["success"] = true;
        result["filePath"] = path;
        result["bytesWritten"] = outcome.count;
        if (kind == Payload::Base64)
            result["base64Code"] = options.text("base64String").value_or("");
    } else {
        // `success` stays false; no filePath or bytesWritten is added.
        result["error"] = kZeroBytesError;
    }
    reply.send(result);
}

// ---- images -------------------------------------------------------------------------------

void BinaryFileWriter::base64ToImageFile(const Options& options) {
    // The decoded bytes go on as a present source; when they are empty, writeImage writes nothing
    // and answers success false.
    const auto decoded = dataFromBase64String(options.text("base64String").value_or(""));
    writeImage(options, std::string(decoded.begin(), decoded.end()));
}

void BinaryFileWriter::imageFileConvertToOthers(const Options& options) {
    std::string reason;
    // An unreadable source file gives no source; its reason is not reported to the page.
    writeImage(options, files::readRegularFile(options.text("orgFilePath").value_or(""), &reason));
}

void BinaryFileWriter::writeImage(const Options& options,
                                  const std::optional<std::string>& source) {
    const Reply reply = replyFor(options);
    const std::string path = options.text("filePath").value_or("");
    // imageFormatForType turns the option's name into the format to encode.
    const ImageFormat format = imageFormatForType(options.text("imageType").value_or(""));
    makeParentFolders(path);
    bool written = false;
    // The temporary file goes beside the target: the target must name a file.
    if (source && !source->empty() && app_.desktop && files::namesFile(path)) {
        if (const auto encoded = app_.desktop->images().encodeImage(*source, format)) {
            std::string error;
            // The write error is only logged; the page sees success false.
            written = files::writeFileAtomically(path, *encoded, &error);
            if (!written) log::info("image not written: {}", error);
        }
    }
    // filePath is answered on failure as well, so the page can tell which request failed.
    reply.send({{"success", written}, {"filePath", path}});
}

// ---- reading ------------------------------------------------------------------------------

std::string BinaryFileWriter::getTextFromFile(const Options& options) {
    // Chosen before the async branch so that both the synchronous and the background read use the
    // same encoding.
    const std::optional<TextEncoding> encoding = encodingOf(options, *app_.utils);
    const std::string path = options.text("filePath").value_or("");
    // The synchronous read drops its error, so a failed read and an empty file both return "".
    if (!options.flag("async", true)) {
        std::string error;
        return readText(path, encoding, &error).value_or("");
    }
    const Reply reply = replyFor(options);
    // Without a callback there is nobody to answer, so the file is not read at all.
    if (reply.empty()) return "";
    // The lambda holds its own copies of the reply, path and encoding and does not capture `this`,
    // so the background read uses no state of this object.
    runInBackground([reply, path, encoding] {
        std::string error;
        const auto text = readText(path, encoding, &error);
        if (text)
            reply.send({{"success", true}, {"error", ""}, {"content", *text}});
        else
            reply.send({{"success", false}, {"error", error}, {"content", ""}});
    });
    // The async path returns "" at once; the text arrives only through the callback.
    return "";
}

void BinaryFileWriter::getImageFileInfo(const Options& options) {
    const std::string path = options.text("path").value_or("");
    nlohmann::json result = {{"success", false}};
    std::string reason;
    // Both existence and a desktop are needed before the file is read; the image service then
    // decides whether the bytes are an image.
    if (app_.utils->checkPathisExists(path) && app_.desktop) {
        if (const auto bytes = files::readRegularFile(path, &reason)) {
            if (const auto size = app_.desktop->images().imageSize(*bytes)) {
                // width and height are set only when the image service returns a size.
                result["data"] = {{"width", size->width}, {"height", size->height}};
                result["success"] = true;
            }
        }
    }
    // An answer is sent on every path; any failure gives {success: false} with no data.
    replyFor(options).send(result);
}

}  // namespace oriole::bridge
