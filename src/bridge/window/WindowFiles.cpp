/*
 * Carries out the page's file requests for a window. Each operation reads its options and expands
 * paths with Utils where its registration row says so. It checks that the item exists and is of
 * the right kind, does the work through Utils or the files helpers, and sends one answer object to
 * the page's callback through answer. Copy and move share transfer. The file and directory
 * variants of copy, move and remove differ only in the process type "file" or "dir" they hand to
 * one shared routine. Capture, reveal and preview reach the desktop through the call context's
 * file hand-off, which may be absent.
 */
#include "bridge/window/WindowFiles.h"

#include "bridge/window/Window.h"
#include "core/Utils.h"
#include "core/files/FileOperations.h"
#include "core/files/PathText.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "platform/Desktop.h"

#include <glib.h>
#include <sys/types.h>
#include <unistd.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

namespace oriole::bridge {
namespace {

using files::pageText;

using Transfer = bool (*)(const std::string&, const std::string&, std::string*);

// The process types the shared routines compare against: "dir" selects the directory branch, and
// any other text is treated as the file branch.
constexpr const char* kFile = "file";
constexpr const char* kDir = "dir";
// The one attribute key permissionsOf reads from atts.
constexpr const char* kPermissionsKey = "NSFilePosixPermissions";

// Path expansion: macro replacement, then the removal of one leading URL prefix.
std::string expanded(Utils& utils, const std::string& path) {
    // When update_env_string yields nothing, the original path is kept, so a path without macros
    // still reaches the prefix removal.
    return utils.update_spec_fix_string(utils.update_env_string(path).value_or(path));
}

// The error text for an item missing at its expanded path; copy, move, remove, reveal and preview
// all answer with it.
std::string notExists(const std::string& path) {
    return path + " is not exists.";
}

// The error text when the item's kind does not match the requested process type; isDirectory is
// the kind found, not the kind asked for.
std::string wrongKind(const std::string& path, bool isDirectory) {
    return "call method error: " + path + " " + (isDirectory ? "is dirctory" : "is file");
}

// Rebuilds a value with every string at any depth in arrays and objects passed through pageText,
// while numbers, booleans and null pass unchanged; only element values are visited, never object
// keys.
Value pageValue(Value value) {
    if (value.is_string()) return pageText(value.get_ref<const std::string&>());
    if (value.is_structured())
        for (auto& element : value) element = pageValue(std::move(element));
    return value;
}

// The permissions of `atts`: NSFilePosixPermissions as a whole number of permission bits;
// the other attribute keys name nothing a directory made here can take.
std::optional<mode_t> permissionsOf(const Options& options) {
    const Value* atts = options.find("atts");
    // A missing or non-object atts, or a missing or non-numeric permission entry, gives nullopt
    // rather than an error.
    if (!atts || !atts->is_object()) return std::nullopt;
    if (!atts->contains(kPermissionsKey) || !(*atts)[kPermissionsKey].is_number())
        return std::nullopt;
    const double bits = (*atts)[kPermissionsKey].get<double>();
    // Accepts only whole numbers from 0 to octal 07777 (4095): 493, the decimal value of 0o755,
    // passes, while 493.5, -1 or 4096 give nullopt.
    if (!(bits >= 0 && bits <= 07777) || std::floor(bits) != bits) return std::nullopt;
    return static_cast<mode_t>(bits);
}

// Null when the call carries no desktop; each caller then skips its hand-off step.
platform::FileHandoff* handoffOf(CallContext& context) {
    return context.desktop ? &context.desktop->fileHandoff() : nullptr;
}

}  // namespace

WindowFiles& WindowFiles::of(Window& window) {
    return window.files();
}

void WindowFiles::addOperations(BridgeClass& c) {
    // What goes wrong inside one of them is logged and ends it without an answer; those that
    // return a value return their failure value.
    constexpr const char* kCopy = "__copyFileOrDir:withProcessType:";
    constexpr const char* kMove = "__moveFileOrDir:withProcessType:";
    constexpr const char* kRemove = "__removeFileOrDir:withProcessType:";
    // Without its path (src, path) an operation answers nothing; paths are expanded (path
    // macros, a leading file:// taken off) unless a row says they are used as given.
    constexpr const char* kNotDone = "why nothing was done: a missing or wrong kind of item";
    // Copy and move register the same options and answers, so one row builder serves all four of
    // their script names.
    const auto transferRow = [](BridgeClass& row) -> BridgeClass& {
        return row.option("callback", "callback", "receives the answer")
            .option("src", "string", "the item to take; path macros and file:// are expanded")
            .option("dest", "string", "where it goes, used as given")
            .answer("success", "boolean")
            .answer("error", "string", kNotDone);
    };
    const auto removalRow = [](BridgeClass& row) -> BridgeClass& {
        return row.option("callback", "callback", "receives the answer")
            .option("path", "string", "the item; path macros and file:// are expanded")
            .answer("success", "boolean", "the item is gone")
            .answer("error", "string", kNotDone);
    };
    transferRow(c.op("copyFile:", &WindowFiles::copyFile)
                    .onFailureNoAnswer(kCopy)
                    .doc("Copies a file; the callback hears whether it worked."));
    transferRow(
        c.op("copyDir:", &WindowFiles::copyDir)
            .onFailureNoAnswer(kCopy)
            .doc("Copies a directory with its contents; the callback hears whether it worked."));
    transferRow(c.op("moveFile:", &WindowFiles::moveFile)
                    .onFailureNoAnswer(kMove)
                    .doc("Moves a file; the callback hears whether it worked."));
    transferRow(c.op("moveDir:", &WindowFiles::moveDir)
                    .onFailureNoAnswer(kMove)
                    .doc("Moves a directory; the callback hears whether it worked."));
    removalRow(c.op("removeFile:", &WindowFiles::removeFile)
                   .onFailure(false, kRemove)
                   .doc("Removes a file; answers, and tells the callback, whether it is gone."));
    removalRow(c.op("removeDir:", &WindowFiles::removeDir)
                   .onFailure(false, kRemove)
                   .doc("Removes a directory with its contents; answers, and tells the callback, "
                        "whether it is gone."));
    c.op("createDir:", &WindowFiles::createDir)
        .onFailure(false, "createDir")
        .doc(
            "Makes a directory and any missing parents; answers, and tells the callback, "
            "whether it was made (false when it already exists).")
        .option("callback", "callback", "receives the answer")
        .option("path", "string", "the directory; path macros and file:// are expanded")
        .option("atts", "{ NSFilePosixPermissions?: number }",
                "the new directories' permission bits (such as 0o755)")
        .answer("success", "boolean", "the directory was made");
    c.op("createEmptyFile:", &WindowFiles::createEmptyFile)
        .onFailure(false, "createEmptyFile")
        .doc(
            "Makes an empty file and any missing parent directories; answers, and tells the "
            "callback, whether the file is there (an existing one counts).")
        .option("callback", "callback", "receives the answer")
        .option("path", "string", "the file; path macros and file:// are expanded")
        .answer("success", "boolean", "the file is there");
    c.op("findFile:", &WindowFiles::findFile)
        .onFailure("", "findFile")
        .doc(
            "Lists the paths below a directory that contain a text; answers the JSON text of "
            "the answer object and sends the object to the callback.")
        .option("callback", "callback", "receives the answer")
        .option("dir", "string", "the directory searched; absent or empty: the app's bundle")
        .option("fileName", "string",
                "the text searched for, anywhere in the relative path (case-sensitive)")
        .answer("success", "boolean", "something was found")
        .answer("files", "string[]", "the paths found, relative to dir (absent without fileName)");
    c.op("getFileInfo:", &WindowFiles::getFileInfo)
        .onFailureNoAnswer("getFileInfo")
        .doc("Sends the callback an item's size and what the user may do with it.")
        .option("callback", "callback", "receives the answer")
        .option("filePath", "string", "the item, used as given")
        .answer("success", "boolean")
        .answer("result", "{ fileSize: number }", "the item's size in bytes")
        .answer("isReadable", "boolean")
        .answer("isWritable", "boolean")
        .answer("isExecutable", "boolean")
        .answer("isDeletable", "boolean")
        .answer("error", "string", "why it failed");
    c.op("capture:", &WindowFiles::capture)
        .onFailureNoAnswer("capture")
        .doc(
            "Saves a picture of the primary display to a file; the callback hears whether the "
            "picture was written.")
        .option("callback", "callback", "receives the answer")
        .option("filePath", "string", "the PNG file to write; path macros and file:// are expanded")
        .answer("success", "boolean", "the picture was written")
        .answer("error", "string", "why it was not");
    c.op("revealInFinder:", &WindowFiles::revealInFinder)
        .onFailureNoAnswer("revealInFinder")
        .doc("Shows items in the file manager; the callback hears whether any was shown.")
        .option("callback", "callback", "receives the answer")
        .option("filePath", "string | string[]", "the items; path macros and file:// are expanded")
        .answer("success", "boolean", "at least one item exists and was shown")
        .answer("error", "string", "the failures, newest first, joined by \";\"");
    const auto previewRow = [](BridgeClass& row) -> BridgeClass& {
        return row.option("callback", "callback", "receives the answer")
            .option("filePath", "string", "the item; path macros and file:// are expanded")
            .answer("success", "boolean", "the item exists and was handed on")
            .answer("error", "string", "why it was not");
    };
    previewRow(c.op("previewFile:", &WindowFiles::previewFile)
                   .onFailureNoAnswer("previewFile")
                   .doc("Opens an item with its default application; the callback hears whether "
                        "it exists."));
    // A second script name bound to the same previewFile method, with the same failure label; both
    // names stay registered so pages using either keep working.
    previewRow(c.op("preveiwFile:", &WindowFiles::previewFile)
                   .onFailureNoAnswer("previewFile")
                   .doc("Opens an item with its default application (the older spelling of "
                        "previewFile); the callback hears whether it exists."));
}

// Every operation answers through here. The callback name comes from the options, or is empty when
// missing, and every string in the answer passes through pageValue before Reply sends it to the
// web view.
void WindowFiles::answer(const Options& options, const Value& answerObject) const {
    Reply(webView_, options.text("callback").value_or("")).send(pageValue(answerObject));
}

// ---- copy, move, remove -------------------------------------------------------------------

namespace {

// The steps copy and move share: the source expanded and tested, the destination as given.
Value transfer(Utils& utils, const Options& options, const std::string& processType, Transfer run,
               const char* operation) {
    // Starts as a failure, so each branch below only has to add its error or set success.
    Value result = {{"success", false}};
    // The callers have already checked that src is present, so the dereference holds.
    const std::string source = expanded(utils, *options.path("src"));
    // dest is neither expanded nor checked; an absent dest becomes the empty text handed to the
    // transfer routine.
    const std::string destination = options.text("dest").value_or("");
    if (!utils.checkPathisExists(source)) {
        result["error"] = notExists(source);
    } else if (const bool isDirectory = utils.checkPathIsDir(source);
               isDirectory == (processType == kDir)) {
        std::string reason;
        const bool done = run(source, destination, &reason);
        // A failed run is logged with the routine's reason, but the answer carries only success
        // false and no error text.
        if (!done) log::info("{} {} -> {}: {}", operation, source, destination, reason);
        result["success"] = done;
    } else {
        result["error"] = wrongKind(source, isDirectory);
    }
    return result;
}

}  // namespace

void WindowFiles::__copyFileOrDir(const Options& options, const std::string& withProcessType) {
    // Without src the callback hears nothing at all.
    if (!options.path("src")) return;
    answer(options, transfer(utils_, options, withProcessType, files::copyItem, "copy"));
}

void WindowFiles::__moveFileOrDir(const Options& options, const std::string& withProcessType) {
    if (!options.path("src")) return;
    answer(options, transfer(utils_, options, withProcessType, files::moveItem, "move"));
}

bool WindowFiles::__removeFileOrDir(const Options& options, const std::string& withProcessType) {
    const auto path = options.path("path");
    // A missing path returns false with no answer to the callback.
    if (!path) return false;
    const std::string target = expanded(utils_, *path);
    Value result = {{"success", false}};
    if (!utils_.checkPathisExists(target)) {
        result["error"] = notExists(target);
    } else if (const bool isDirectory = utils_.checkPathIsDir(target);
               isDirectory == (withProcessType == kDir)) {
        // Success is whatever the Utils removal routine for the requested kind reports.
        result["success"] =
            withProcessType == kDir ? utils_.removeDir(target) : utils_.removeFile(target);
    } else {
        result["error"] = wrongKind(target, isDirectory);
    }
    answer(options, result);
    // Returns the same success flag the callback received.
    return result["success"].get<bool>();
}

// Thin wrappers that fix the process type for the shared routines.
void WindowFiles::copyFile(const Options& options) {
    __copyFileOrDir(options, kFile);
}
void WindowFiles::copyDir(const Options& options) {
    __copyFileOrDir(options, kDir);
}
void WindowFiles::moveFile(const Options& options) {
    __moveFileOrDir(options, kFile);
}
void WindowFiles::moveDir(const Options& options) {
    __moveFileOrDir(options, kDir);
}
bool WindowFiles::removeFile(const Options& options) {
    return __removeFileOrDir(options, kFile);
}
bool WindowFiles::removeDir(const Options& options) {
    return __removeFileOrDir(options, kDir);
}

// ---- creation -----------------------------------------------------------------------------

bool WindowFiles::createDir(const Options& options) {
    const auto path = options.path("path");
    if (!path) return false;
    // An absent or out-of-range permission value reaches createDirWithPathEx as nullopt instead of
    // failing the call.
    const bool created =
        utils_.createDirWithPathEx(expanded(utils_, *path), permissionsOf(options));
    // The callback and the return value carry the same flag.
    answer(options, {{"success", created}});
    return created;
}

bool WindowFiles::createEmptyFile(const Options& options) {
    const auto path = options.path("path");
    if (!path) return false;
    // The callback and the return value share one flag.
    const bool present = utils_.createEmptyFileWithPath(expanded(utils_, *path));
    answer(options, {{"success", present}});
    return present;
}

// ---- search and description -----------------------------------------------------------------

std::string WindowFiles::findFile(const Options& options) {
    // dir and fileName are used as given, without macro or prefix expansion; an empty or absent
    // dir falls back to path_get_application.
    std::string dir = options.text("dir").value_or("");
    if (dir.empty()) dir = utils_.path_get_application();
    const std::string fileName = options.text("fileName").value_or("");
    Value result = {{"success", false}};
    // Without fileName the answer holds only success false and no files key.
    if (!fileName.empty()) {
        Value found = Value::array();
        // Each found path is put through pageText as it is collected.
        for (const auto& path : files::subpathsContaining(dir, fileName))
            found.push_back(pageText(path));
        result["success"] = !found.empty();
        result["files"] = std::move(found);
    }
    answer(options, result);
    // The return text is the dump of the same object the callback received, with its strings put
    // through pageValue as answer does.
    return pageValue(result).dump();
}

void WindowFiles::getFileInfo(const Options& options) {
    // Unlike the other operations, filePath is not expanded here; a missing one becomes the empty
    // text.
    const std::string path = options.text("filePath").value_or("");
    Value result = {{"success", false}};
    if (utils_.checkPathisExists(path)) {
        // An exception from any size or permission query becomes the error text; keys filled
        // before the throw stay in the answer while success stays false.
        try {
            result["result"] = {{"fileSize", utils_.sizeAtPath(path, false)}};
            result["isReadable"] = utils_.checkPathIsReadable(path);
            // Writability is asked of the system directly through access with W_OK, which checks
            // against the process's real user and group IDs.
            result["isWritable"] = ::access(path.c_str(), W_OK) == 0;
            result["isExecutable"] = utils_.checkPathIsExecutable(path);
            result["isDeletable"] = utils_.checkPathIsDeletable(path);
            result["success"] = true;
        } catch (const std::exception& e) {
            result["error"] = e.what();
        }
    } else {
        result["error"] = "file is not exists.";
    }
    answer(options, result);
}

// ---- hand-offs to the desktop -------------------------------------------------------------

void WindowFiles::capture(const Options& options, CallContext& context) {
    // Without filePath the callback hears nothing.
    const auto path = options.path("filePath");
    if (!path) return;
    const std::string target = expanded(utils_, *path);
    // With no hand-off, this text becomes the answer's error.
    std::string reason = "no display to capture";
    auto* handoff = handoffOf(context);
    // With no hand-off the picture is an empty optional, so the write below never runs.
    const auto picture =
        handoff ? handoff->capturePrimaryDisplay(reason) : std::optional<std::string>();
    // The answer says whether the picture is there: a folder that does not exist or a
    // file that cannot be written is a failure, not a success.
    const bool written = picture && files::writeFileAtomically(target, *picture, &reason);
    Value result = {{"success", written}};
    if (!written) result["error"] = pageText(reason);
    answer(options, result);
}

void WindowFiles::revealInFinder(const Options& options, CallContext& context) {
    // filePath may be one text or an array. Anything else, or a missing key, leaves the list
    // empty, so the answer is success false with no error.
    Value entries = Value::array();
    if (const Value* given = options.find("filePath")) {
        if (given->is_string())
            entries.push_back(*given);
        else if (given->is_array())
            entries = *given;
    }
    Value result = {{"success", false}};
    // Each failure text goes in front of the earlier ones, joined by ";".
    auto addError = [&result](const std::string& text) {
        if (!result.contains("error") || result["error"].get<std::string>().empty())
            result["error"] = text;
        else
            result["error"] = text + ";" + result["error"].get<std::string>();
    };
    std::vector<std::string> items;
    // A non-text entry throws inside the try and is caught there, so it adds an error without
    // stopping the remaining entries; empty texts are skipped without an error.
    for (const auto& entry : entries) {
        try {
            if (!entry.is_string()) throw std::invalid_argument("filePath holds a non-text entry");
            const std::string& given = entry.get_ref<const std::string&>();
            if (given.empty()) continue;
            const std::string path = expanded(utils_, given);
            // The expanded path is tried first and the text as given second, so an item whose
            // literal name looks like a macro or URL is still found; only when neither exists is
            // an error added, naming the expanded path.
            if (utils_.checkPathisExists(path))
                items.push_back(path);
            else if (utils_.checkPathisExists(given))
                items.push_back(given);
            else
                addError(notExists(path));
        } catch (const std::exception& e) {
            addError(e.what());
        }
    }
    // Success is true once any item exists, even when other entries added errors and even when
    // there is no hand-off to show them.
    if (!items.empty()) {
        if (auto* handoff = handoffOf(context)) handoff->revealItems(items);
        result["success"] = true;
    }
    answer(options, result);
}

void WindowFiles::previewFile(const Options& options, CallContext& context) {
    const auto path = options.path("filePath");
    if (!path) return;
    const std::string target = expanded(utils_, *path);
    Value result = {{"success", false}};
    // Success means only that the item exists; it stays true whether or not a hand-off is present
    // to open it.
    if (utils_.checkPathisExists(target)) {
        result["success"] = true;
        if (auto* handoff = handoffOf(context)) handoff->openWithDefaultApplication(target);
    } else {
        result["error"] = notExists(target);
    }
    answer(options, result);
}

}  // namespace oriole::bridge
