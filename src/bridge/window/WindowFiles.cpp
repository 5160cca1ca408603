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

constexpr const char* kFile = "file";
constexpr const char* kDir = "dir";
constexpr const char* kPermissionsKey = "NSFilePosixPermissions";

// Path expansion: macro replacement, then the removal of one leading URL prefix.
std::string expanded(Utils& utils, const std::string& path) {
    return utils.update_spec_fix_string(utils.update_env_string(path).value_or(path));
}

std::string notExists(const std::string& path) {
    return path + " is not exists.";
}

std::string wrongKind(const std::string& path, bool isDirectory) {
    return "call method error: " + path + " " + (isDirectory ? "is dirctory" : "is file");
}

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
    if (!atts || !atts->is_object()) return std::nullopt;
    if (!atts->contains(kPermissionsKey) || !(*atts)[kPermissionsKey].is_number())
        return std::nullopt;
    const double bits = (*atts)[kPermissionsKey].get<double>();
    if (!(bits >= 0 && bits <= 07777) || std::floor(bits) != bits) return std::nullopt;
    return static_cast<mode_t>(bits);
}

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
    c.op("copyFile:", &WindowFiles::copyFile).onFailureNoAnswer(kCopy);
    c.op("copyDir:", &WindowFiles::copyDir).onFailureNoAnswer(kCopy);
    c.op("moveFile:", &WindowFiles::moveFile).onFailureNoAnswer(kMove);
    c.op("moveDir:", &WindowFiles::moveDir).onFailureNoAnswer(kMove);
    c.op("removeFile:", &WindowFiles::removeFile).onFailure(false, kRemove);
    c.op("removeDir:", &WindowFiles::removeDir).onFailure(false, kRemove);
    c.op("createDir:", &WindowFiles::createDir).onFailure(false, "createDir");
    c.op("createEmptyFile:", &WindowFiles::createEmptyFile).onFailure(false, "createEmptyFile");
    c.op("findFile:", &WindowFiles::findFile).onFailure("", "findFile");
    c.op("getFileInfo:", &WindowFiles::getFileInfo).onFailureNoAnswer("getFileInfo");
    c.op("capture:", &WindowFiles::capture).onFailureNoAnswer("capture");
    c.op("revealInFinder:", &WindowFiles::revealInFinder).onFailureNoAnswer("revealInFinder");
    c.op("previewFile:", &WindowFiles::previewFile).onFailureNoAnswer("previewFile");
    c.op("preveiwFile:", &WindowFiles::previewFile).onFailureNoAnswer("previewFile");
}

void WindowFiles::answer(const Options& options, const Value& answerObject) const {
    Reply(webView_, options.text("callback").value_or("")).send(pageValue(answerObject));
}

// ---- copy, move, remove -------------------------------------------------------------------

namespace {

// The steps copy and move share: the source expanded and tested, the destination as given.
Value transfer(Utils& utils, const Options& options, const std::string& processType, Transfer run,
               const char* operation) {
    Value result = {{"success", false}};
    const std::string source = expanded(utils, *options.path("src"));
    const std::string destination = options.text("dest").value_or("");
    if (!utils.checkPathisExists(source)) {
        result["error"] = notExists(source);
    } else if (const bool isDirectory = utils.checkPathIsDir(source);
               isDirectory == (processType == kDir)) {
        std::string reason;
        const bool done = run(source, destination, &reason);
        if (!done) log::info("{} {} -> {}: {}", operation, source, destination, reason);
        result["success"] = done;
    } else {
        result["error"] = wrongKind(source, isDirectory);
    }
    return result;
}

}  // namespace

void WindowFiles::__copyFileOrDir(const Options& options, const std::string& withProcessType) {
    if (!options.path("src")) return;
    answer(options, transfer(utils_, options, withProcessType, files::copyItem, "copy"));
}

void WindowFiles::__moveFileOrDir(const Options& options, const std::string& withProcessType) {
    if (!options.path("src")) return;
    answer(options, transfer(utils_, options, withProcessType, files::moveItem, "move"));
}

bool WindowFiles::__removeFileOrDir(const Options& options, const std::string& withProcessType) {
    const auto path = options.path("path");
    if (!path) return false;
    const std::string target = expanded(utils_, *path);
    Value result = {{"success", false}};
    if (!utils_.checkPathisExists(target)) {
        result["error"] = notExists(target);
    } else if (const bool isDirectory = utils_.checkPathIsDir(target);
               isDirectory == (withProcessType == kDir)) {
        result["success"] =
            withProcessType == kDir ? utils_.removeDir(target) : utils_.removeFile(target);
    } else {
        result["error"] = wrongKind(target, isDirectory);
    }
    answer(options, result);
    return result["success"].get<bool>();
}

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
    const bool created =
        utils_.createDirWithPathEx(expanded(utils_, *path), permissionsOf(options));
    answer(options, {{"success", created}});
    return created;
}

bool WindowFiles::createEmptyFile(const Options& options) {
    const auto path = options.path("path");
    if (!path) return false;
    const bool present = utils_.createEmptyFileWithPath(expanded(utils_, *path));
    answer(options, {{"success", present}});
    return present;
}

// ---- search and description -----------------------------------------------------------------

std::string WindowFiles::findFile(const Options& options) {
    std::string dir = options.text("dir").value_or("");
    if (dir.empty()) dir = utils_.path_get_application();
    const std::string fileName = options.text("fileName").value_or("");
    Value result = {{"success", false}};
    if (!fileName.empty()) {
        Value found = Value::array();
        for (const auto& path : files::subpathsContaining(dir, fileName))
            found.push_back(pageText(path));
        result["success"] = !found.empty();
        result["files"] = std::move(found);
    }
    answer(options, result);
    return pageValue(result).dump();
}

void WindowFiles::getFileInfo(const Options& options) {
    const std::string path = options.text("filePath").value_or("");
    Value result = {{"success", false}};
    if (utils_.checkPathisExists(path)) {
        try {
            result["result"] = {{"fileSize", utils_.sizeAtPath(path, false)}};
            result["isReadable"] = utils_.checkPathIsReadable(path);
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
    const auto path = options.path("filePath");
    if (!path) return;
    const std::string target = expanded(utils_, *path);
    std::string reason = "no display to capture";
    auto* handoff = handoffOf(context);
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
    for (const auto& entry : entries) {
        try {
            if (!entry.is_string()) throw std::invalid_argument("filePath holds a non-text entry");
            const std::string& given = entry.get_ref<const std::string&>();
            if (given.empty()) continue;
            const std::string path = expanded(utils_, given);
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
    if (utils_.checkPathisExists(target)) {
        result["success"] = true;
        if (auto* handoff = handoffOf(context)) handoff->openWithDefaultApplication(target);
    } else {
        result["error"] = notExists(target);
    }
    answer(options, result);
}

}  // namespace oriole::bridge
