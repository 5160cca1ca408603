#include "bridge/window/WindowFiles.h"

#include "bridge/Guarded.h"
#include "bridge/window/Window.h"
#include "core/UtilTool.h"
#include "core/Utils.h"
#include "core/files/FileOperations.h"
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

using Transfer = bool (*)(const std::string&, const std::string&, std::string*);

constexpr const char* kFile = "file";
constexpr const char* kDir = "dir";
constexpr const char* kPermissionsKey = "NSFilePosixPermissions";

Utils& utils() {
    return Utils::sharedInstance();
}

// A text option: present and a string; anything else counts as absent.
std::optional<std::string> textOption(const Value& options, const char* key) {
    if (!options.contains(key) || !options[key].is_string()) return std::nullopt;
    return options[key].get<std::string>();
}

// A required path option: present, a string and not empty.
std::optional<std::string> pathOption(const Value& options, const char* key) {
    auto text = textOption(options, key);
    if (!text || text->empty()) return std::nullopt;
    return text;
}

// Path expansion: macro replacement, then the removal of one leading URL prefix.
std::string expanded(const std::string& path) {
    return utils().update_spec_fix_string(utils().update_env_string(path).value_or(path));
}

std::string notExists(const std::string& path) {
    return path + " is not exists.";
}

std::string wrongKind(const std::string& path, bool isDirectory) {
    return "call method error: " + path + " " + (isDirectory ? "is dirctory" : "is file");
}

// Names on disk need not be UTF-8, and a path from the page may hold a NUL byte: the page
// gets such texts with U+FFFD in place of each bad byte and each NUL.
std::string pageText(const std::string& text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    return takeString(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
}

Value pageValue(Value value) {
    if (value.is_string()) return pageText(value.get_ref<const std::string&>());
    if (value.is_structured())
        for (auto& element : value) element = pageValue(std::move(element));
    return value;
}

// The permissions of `atts`: NSFilePosixPermissions as a whole number of permission bits;
// the other attribute keys name nothing a directory made here can take.
std::optional<mode_t> permissionsOf(const Value& options) {
    if (!options.contains("atts") || !options["atts"].is_object()) return std::nullopt;
    const Value& atts = options["atts"];
    if (!atts.contains(kPermissionsKey) || !atts[kPermissionsKey].is_number()) return std::nullopt;
    const double bits = atts[kPermissionsKey].get<double>();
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
    c.op("copyFile:", &WindowFiles::copyFile)
        .op("copyDir:", &WindowFiles::copyDir)
        .op("moveFile:", &WindowFiles::moveFile)
        .op("moveDir:", &WindowFiles::moveDir)
        .op("removeFile:", &WindowFiles::removeFile)
        .op("removeDir:", &WindowFiles::removeDir)
        .op("createDir:", &WindowFiles::createDir)
        .op("createEmptyFile:", &WindowFiles::createEmptyFile)
        .op("findFile:", &WindowFiles::findFile)
        .op("getFileInfo:", &WindowFiles::getFileInfo)
        .op("capture:", &WindowFiles::capture)
        .op("revealInFinder:", &WindowFiles::revealInFinder)
        .op("previewFile:", &WindowFiles::previewFile)
        .op("preveiwFile:", &WindowFiles::previewFile);
}

void WindowFiles::answer(const Value& options, const Value& answerObject) const {
    const std::string callback = textOption(options, "callback").value_or("");
    UtilTool::EvalJsWithWebView(webView_, callback, pageValue(answerObject));
}

// ---- copy, move, remove -------------------------------------------------------------------

namespace {

// The steps copy and move share: the source expanded and tested, the destination as given.
Value transfer(const Value& options, const std::string& processType, Transfer run,
               const char* operation) {
    Value result = {{"success", false}};
    const std::string source = expanded(*pathOption(options, "src"));
    const std::string destination = textOption(options, "dest").value_or("");
    if (!utils().checkPathisExists(source)) {
        result["error"] = notExists(source);
    } else if (const bool isDirectory = utils().checkPathIsDir(source);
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

void WindowFiles::__copyFileOrDir(const std::string& jsonText, const std::string& withProcessType) {
    guarded("__copyFileOrDir:withProcessType:", [&] {
        const Value options = Window::optionsFrom(jsonText);
        if (!pathOption(options, "src")) return;
        answer(options, transfer(options, withProcessType, files::copyItem, "copy"));
    });
}

void WindowFiles::__moveFileOrDir(const std::string& jsonText, const std::string& withProcessType) {
    guarded("__moveFileOrDir:withProcessType:", [&] {
        const Value options = Window::optionsFrom(jsonText);
        if (!pathOption(options, "src")) return;
        answer(options, transfer(options, withProcessType, files::moveItem, "move"));
    });
}

bool WindowFiles::__removeFileOrDir(const std::string& jsonText,
                                    const std::string& withProcessType) {
    return guarded("__removeFileOrDir:withProcessType:", false, [&] {
        const Value options = Window::optionsFrom(jsonText);
        const auto path = pathOption(options, "path");
        if (!path) return false;
        const std::string target = expanded(*path);
        Value result = {{"success", false}};
        if (!utils().checkPathisExists(target)) {
            result["error"] = notExists(target);
        } else if (const bool isDirectory = utils().checkPathIsDir(target);
                   isDirectory == (withProcessType == kDir)) {
            result["success"] =
                withProcessType == kDir ? utils().removeDir(target) : utils().removeFile(target);
        } else {
            result["error"] = wrongKind(target, isDirectory);
        }
        answer(options, result);
        return result["success"].get<bool>();
    });
}

void WindowFiles::copyFile(const std::string& jsonText) {
    __copyFileOrDir(jsonText, kFile);
}
void WindowFiles::copyDir(const std::string& jsonText) {
    __copyFileOrDir(jsonText, kDir);
}
void WindowFiles::moveFile(const std::string& jsonText) {
    __moveFileOrDir(jsonText, kFile);
}
void WindowFiles::moveDir(const std::string& jsonText) {
    __moveFileOrDir(jsonText, kDir);
}
bool WindowFiles::removeFile(const std::string& jsonText) {
    return __removeFileOrDir(jsonText, kFile);
}
bool WindowFiles::removeDir(const std::string& jsonText) {
    return __removeFileOrDir(jsonText, kDir);
}

// ---- creation -----------------------------------------------------------------------------

bool WindowFiles::createDir(const std::string& jsonText) {
    return guarded("createDir", false, [&] {
        const Value options = Window::optionsFrom(jsonText);
        const auto path = pathOption(options, "path");
        if (!path) return false;
        const bool created = utils().createDirWithPathEx(expanded(*path), permissionsOf(options));
        answer(options, {{"success", created}});
        return created;
    });
}

bool WindowFiles::createEmptyFile(const std::string& jsonText) {
    return guarded("createEmptyFile", false, [&] {
        const Value options = Window::optionsFrom(jsonText);
        const auto path = pathOption(options, "path");
        if (!path) return false;
        const bool present = utils().createEmptyFileWithPath(expanded(*path));
        answer(options, {{"success", present}});
        return present;
    });
}

// ---- search and description -----------------------------------------------------------------

std::string WindowFiles::findFile(const std::string& jsonText) {
    return guarded("findFile", std::string(), [&] {
        const Value options = Window::optionsFrom(jsonText);
        std::string dir = textOption(options, "dir").value_or("");
        if (dir.empty()) dir = utils().path_get_application();
        const std::string fileName = textOption(options, "fileName").value_or("");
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
    });
}

void WindowFiles::getFileInfo(const std::string& jsonText) {
    guarded("getFileInfo", [&] {
        const Value options = Window::optionsFrom(jsonText);
        const std::string path = textOption(options, "filePath").value_or("");
        Value result = {{"success", false}};
        if (utils().checkPathisExists(path)) {
            try {
                result["result"] = {{"fileSize", utils().sizeAtPath(path, false)}};
                result["isReadable"] = utils().checkPathIsReadable(path);
                result["isWritable"] = ::access(path.c_str(), W_OK) == 0;
                result["isExecutable"] = utils().checkPathIsExecutable(path);
                result["isDeletable"] = utils().checkPathIsDeletable(path);
                result["success"] = true;
            } catch (const std::exception& e) {
                result["error"] = e.what();
            }
        } else {
            result["error"] = "file is not exists.";
        }
        answer(options, result);
    });
}

// ---- hand-offs to the desktop -------------------------------------------------------------

void WindowFiles::capture(const std::string& jsonText, CallContext& context) {
    guarded("capture", [&] {
        const Value options = Window::optionsFrom(jsonText);
        const auto path = pathOption(options, "filePath");
        if (!path) return;
        const std::string target = expanded(*path);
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
    });
}

void WindowFiles::revealInFinder(const std::string& jsonText, CallContext& context) {
    guarded("revealInFinder", [&] {
        const Value options = Window::optionsFrom(jsonText);
        Value entries = Value::array();
        if (options.contains("filePath")) {
            const Value& given = options["filePath"];
            if (given.is_string())
                entries.push_back(given);
            else if (given.is_array())
                entries = given;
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
                if (!entry.is_string())
                    throw std::invalid_argument("filePath holds a non-text entry");
                const std::string& given = entry.get_ref<const std::string&>();
                if (given.empty()) continue;
                const std::string path = expanded(given);
                if (utils().checkPathisExists(path))
                    items.push_back(path);
                else if (utils().checkPathisExists(given))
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
    });
}

void WindowFiles::previewFile(const std::string& jsonText, CallContext& context) {
    guarded("previewFile", [&] {
        const Value options = Window::optionsFrom(jsonText);
        const auto path = pathOption(options, "filePath");
        if (!path) return;
        const std::string target = expanded(*path);
        Value result = {{"success", false}};
        if (utils().checkPathisExists(target)) {
            result["success"] = true;
            if (auto* handoff = handoffOf(context)) handoff->openWithDefaultApplication(target);
        } else {
            result["error"] = notExists(target);
        }
        answer(options, result);
    });
}

}  // namespace oriole::bridge
