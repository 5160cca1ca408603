/*
 * Registers the window's settings operations with the bridge and carries them out: reading and
 * writing property-list files, single entries in the app's defaults store, printing the page or
 * rendering it to a PDF file, and reading another application's details. Each operation starts its
 * answer from failed(), so `success` stays false until a step sets it. The steps then add `result`
 * or `error`, and the answer goes back through a Reply bound to the web view and the page's
 * callback name. Printing answers later, from the printing layer's completion. getOtherAppInfo
 * both sends its answer and returns it as JSON text. The shared services (utils, defaults,
 * desktop) are all reached through owner_.app().
 */
#include "bridge/window/WindowSettings.h"

#include "bridge/window/Window.h"
#include "core/Utils.h"
#include "core/files/FileOperations.h"
#include "core/files/PathText.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "core/script/PropertyList.h"
#include "core/store/DefaultsStore.h"
#include "platform/Desktop.h"

#include <glib.h>

namespace oriole::bridge {
namespace {

using files::pageText;

// These error texts reach the page word for word in the answer's `error` field, so changing one
// changes what the page receives.
constexpr const char* kFileNotExists = "file is not exists.";
constexpr const char* kFileSaveError = "file save error.";
constexpr const char* kDataFormatError = "data format type is error.";
constexpr const char* kKeyAndValueEmpty = "key and value can't empty!";
constexpr const char* kKeyEmpty = "key can't empty!";
constexpr const char* kKeyNotFound = "map key value no found!";
constexpr const char* kInfoNull = "info is null";
constexpr const char* kDisableFound = "disable found...";

// The starting answer of every settings operation, {"success": false}; each operation adds
// `result` or `error` to it and sets `success` only on the paths that succeed.
Value failed() {
    return {{"success", false}};
}

}  // namespace

// The settings member belongs to the window; the bridge uses this to reach the member from the
// window an operation was called on.
WindowSettings& WindowSettings::of(Window& window) {
    return window.settings();
}

// Describes each operation to the bridge class: the handler, what happens when the handler throws,
// its documentation, each option with its type, description and default, and each field of the
// answer.
void WindowSettings::addOperations(BridgeClass& c) {
    // What goes wrong inside one of them is logged and ends it without an answer; the ones
    // that do file work put the error in their answer themselves.
    c.type("OtherAppInfo",
           {{"AppId", "string",
             "its identifier (a desktop entry's: the file's name without .desktop)"},
            {"AppName", "string", "its name, when it gives one"},
            {"AppVersion", "string", "its version, when it gives one"},
            {"AppBuildVersion", "string", "its build version, when it gives one"},
            {"AppCategoryType", "string", "its category, when it gives one"},
            {"AppIconValue", "string", "the icon's name, when it has one"},
            {"AppIconPath", "string", "the icon's file, when it has one"},
            {"AppIcon2PngPath", "string", "a PNG copy of the icon, when one could be made"}});
    c.op("saveAppInfoToLocal:", &WindowSettings::saveAppInfoToLocal)
        .onFailureNoAnswer("saveAppInfoToLocal:")
        .doc(
            "Writes an object or list to a file as an XML property list, replacing it whole; "
            "the callback hears whether it worked.")
        .option("callback", "callback", "receives the answer")
        .option("filePath", "string", "the file, used as given", "")
        .option("appInfo", "Record<string, unknown> | unknown[]",
                "what to keep; null anywhere in it makes the write fail")
        .answer("success", "boolean")
        .answer("error", "string", "why it failed");
    c.op("getAppInfoFromLocal:", &WindowSettings::getAppInfoFromLocal)
        .onFailureNoAnswer("getAppInfoFromLocal:")
        .doc("Reads the object kept in a property-list file and sends it to the callback.")
        .option("callback", "callback", "receives the answer")
        .option("filePath", "string", "the file, used as given", "")
        .answer("success", "boolean")
        .answer("result", "Record<string, unknown>", "the object the file holds")
        .answer("error", "string", "why it failed (a missing file, or one holding no object)");
    c.op("setInfoToUserDefaults:", &WindowSettings::setInfoToUserDefaults)
        .onFailureNoAnswer("setInfoToUserDefaults:")
        .doc(
            "Keeps a value under a key in the app's settings store; the callback hears whether "
            "it was kept.")
        .option("callback", "callback", "receives the answer")
        .option("key", "string", "the key; must not be empty", "")
        .option("value", "unknown",
                "the value; false, 0 and \"\" are values, only absent is refused")
        .answer("success", "boolean")
        .answer("error", "string", "why it failed");
    c.op("getInfoFromUserDefaults:", &WindowSettings::getInfoFromUserDefaults)
        .onFailureNoAnswer("getInfoFromUserDefaults:")
        .doc("Sends the callback the value kept under a key in the app's settings store.")
        .option("callback", "callback", "receives the answer")
        .option("key", "string", "the key; must not be empty", "")
        .answer("success", "boolean", "a value was found")
        .answer("result", "unknown", "the value")
        .answer("error", "string", "why there is none");
    c.op("removeItemFromUserDefaults:", &WindowSettings::removeItemFromUserDefaults)
        .onFailureNoAnswer("removeItemFromUserDefaults:")
        .doc(
            "Removes a key from the app's settings store; the callback hears whether it was "
            "there.")
        .option("callback", "callback", "receives the answer")
        .option("key", "string", "the key; must not be empty", "")
        .answer("success", "boolean", "the key was there and is gone")
        .answer("error", "string", "why nothing was removed");
    c.op("print:", &WindowSettings::print)
        .onFailureNoAnswer("print:")
        .doc("Shows the print dialog for the page; the callback hears once it has been handled.")
        .option("callback", "callback", "receives the answer")
        .answer("success", "boolean",
                "true once the dialog was handled, whatever the user chose; false when there is "
                "no page window");
    c.op("printToPDF:", &WindowSettings::printToPDF)
        .onFailureNoAnswer("printToPDF:")
        .doc("Renders the page into a PDF file; the callback hears whether it was written.")
        .option("callback", "callback", "receives the answer")
        .option("filePath", "string", "the PDF file, as a file:// URL or an absolute path", "")
        .answer("success", "boolean", "the file was written")
        .answer("error", "string", "why it was not");
    // Unlike the others, a throw here yields a value instead of no answer: the JSON text of
    // {"success": false}, matching the text this operation returns.
    c.op("getOtherAppInfo:", &WindowSettings::getOtherAppInfo)
        .onFailure(Value(failed().dump()), "getOtherAppInfo:")
        .doc(
            "Reads another application's name, version and icon; answers the JSON text of the "
            "answer object and sends the object to the callback.")
        .option("callback", "callback", "receives the answer")
        .option("path", "string", "the application's bundle folder or desktop entry", "")
        .answer("success", "boolean")
        .answer("info", "OtherAppInfo", "what the application says about itself")
        .answer("error", "string", "why there is nothing (absent when the path names nothing)");
}

// ---- property-list files -------------------------------------------------------------------

void WindowSettings::saveAppInfoToLocal(const Options& options) {
    // The Reply is made first so that every path below can answer; the callback name defaults to
    // "" when the page gave none.
    const Reply reply(owner_.webView(), options.textOr("callback", ""));
    Value answer = failed();
    // Only an object or an array is written; a missing appInfo, a string or a number answers
    // kDataFormatError and never touches the file.
    const Value* appInfo = options.find("appInfo");
    if (appInfo && (appInfo->is_object() || appInfo->is_array())) {
        try {
            // The result is optional: when the value cannot be expressed as a property list,
            // nothing is written and the answer is kFileSaveError.
            const auto xml = xmlPropertyList(*appInfo);
            std::string reason;
            const bool written =
                xml && files::writeFileAtomically(options.textOr("filePath", ""), *xml, &reason);
            answer["success"] = written;
            if (!written) {
                // The writer's own reason goes only to the log; the page sees only the generic
                // kFileSaveError.
                if (!reason.empty()) log::info("saveAppInfoToLocal: {}", reason);
                answer["error"] = kFileSaveError;
            }
        } catch (const std::exception& e) {
            // A throw from conversion or writing puts its text in `error` instead, and `success`
            // stays false.
            answer["error"] = e.what();
        }
    } else {
        answer["error"] = kDataFormatError;
    }
    reply.send(answer);
}

void WindowSettings::getAppInfoFromLocal(const Options& options) {
    const Reply reply(owner_.webView(), options.textOr("callback", ""));
    const std::string path = options.textOr("filePath", "");
    Value answer = failed();
    try {
        // Existence is checked first, so a missing file answers kFileNotExists rather than
        // whatever the reader would report.
        if (owner_.app().utils->checkPathisExists(path)) {
            std::string reason;
            // Only a dictionary at the top counts as a result; a readable file that holds
            // something else is reported differently from an unreadable one.
            if (auto value = readPropertyListFile(path, reason); value && value->is_object()) {
                answer["result"] = std::move(*value);
                answer["success"] = true;
            } else {
                // Example: a file at /tmp/a.plist holding an array answers "/tmp/a.plist holds no
                // dictionary"; a file that failed to parse answers the reader's reason.
                answer["error"] = pageText(value ? path + " holds no dictionary" : reason);
            }
        } else {
            answer["error"] = kFileNotExists;
        }
    } catch (const std::exception& e) {
        answer["error"] = e.what();
    }
    reply.send(answer);
}

// ---- user defaults -------------------------------------------------------------------------

void WindowSettings::setInfoToUserDefaults(const Options& options) {
    const Reply reply(owner_.webView(), options.textOr("callback", ""));
    Value answer = failed();
    const std::string key = options.textOr("key", "");
    // Only a missing value is refused: false, 0 and "" are values.
    if (options.contains("value") && !key.empty()) {
        DefaultsStore& defaults = *owner_.app().defaults;
        // The raw JSON value is stored as the page gave it, of any kind, and the store is
        // synchronized after each set.
        defaults.set(key, options.values()["value"]);
        defaults.synchronize();
        answer["success"] = true;
    } else {
        // The same text is used whether the key is empty or the value is missing.
        answer["error"] = kKeyAndValueEmpty;
    }
    reply.send(answer);
}

void WindowSettings::getInfoFromUserDefaults(const Options& options) {
    const Reply reply(owner_.webView(), options.textOr("callback", ""));
    Value answer = failed();
    const std::string key = options.textOr("key", "");
    if (key.empty()) {
        answer["error"] = kKeyEmpty;
    } else if (auto value = owner_.app().defaults->get(key)) {
        answer["result"] = std::move(*value);
        answer["success"] = true;
    } else {
        answer["error"] = kKeyNotFound;
    }
    reply.send(answer);
}

void WindowSettings::removeItemFromUserDefaults(const Options& options) {
    const Reply reply(owner_.webView(), options.textOr("callback", ""));
    Value answer = failed();
    const std::string key = options.textOr("key", "");
    DefaultsStore& defaults = *owner_.app().defaults;
    if (key.empty()) {
        answer["error"] = kKeyEmpty;
    } else if (defaults.contains(key)) {
        defaults.remove(key);
        defaults.synchronize();
        answer["success"] = true;
    } else {
        answer["error"] = kKeyNotFound;
    }
    reply.send(answer);
}

// ---- printing ------------------------------------------------------------------------------

// Printing needs the page, whose web process is waiting for this call's answer: it runs after
// the answer, and the callback hears when it has finished.
void WindowSettings::print(const Options& options) {
    const Reply reply(owner_.webView(), options.textOr("callback", ""));
    auto* desktop = owner_.app().desktop;
    // With no desktop or no host window the page hears false at once; otherwise nothing is sent
    // until printing completes.
    if (!desktop || !owner_.host()) {
        reply.send(failed());
        return;
    }
    // The Reply is copied into the completion so it outlives this call; the completion's bool is
    // ignored, and the answer is always true.
    desktop->printing().printPage(owner_.host(), [reply](bool) {
        // The dialog was handled, whatever the user chose there.
        reply.send({{"success", true}});
    });
}

void WindowSettings::printToPDF(const Options& options) {
    const Reply reply(owner_.webView(), options.textOr("callback", ""));
    auto* desktop = owner_.app().desktop;
    const std::string given = options.textOr("filePath", "");
    // A file URL is expected; a plain path is taken as the file itself.
    GCharPtr fromUrl(g_filename_from_uri(given.c_str(), nullptr, nullptr));
    const std::string path = fromUrl ? fromUrl.get() : given;
    // Empty and relative paths such as "out.pdf" are refused along with a missing desktop or host,
    // and the error quotes what the page gave.
    if (!desktop || !owner_.host() || path.empty() || !g_path_is_absolute(path.c_str())) {
        reply.send({{"success", false}, {"error", "no PDF file to print to: " + pageText(given)}});
        return;
    }
    desktop->printing().printPageToPdf(owner_.host(), path,
                                       [reply](bool written, const std::string& error) {
                                           // `error` carries the printing layer's text only when
                                           // the file was not written.
                                           Value answer = {{"success", written}};
                                           if (!written) answer["error"] = error;
                                           reply.send(answer);
                                       });
}

// ---- other applications --------------------------------------------------------------------

std::string WindowSettings::getOtherAppInfo(const Options& options) {
    // The callback is optional here, because the answer is also returned.
    const std::string callback = options.textOr("callback", "");
    const std::string path = options.textOr("path", "");
    Value answer = failed();
    Utils& utils = *owner_.app().utils;
    // An empty or missing path leaves the answer as plain failed(), with no `error` key.
    if (!path.empty() && utils.checkPathisExists(path)) {
        try {
            auto* desktop = owner_.app().desktop;
            // The result is a variant: a JSON record, an error text, or neither. The lambda lets
            // Utils turn an icon into a PNG through the desktop's file images, and reports false
            // when there is no desktop.
            const auto info = utils.getOtherAppInfo(
                path, [desktop](const std::string& image, const std::string& png) {
                    return desktop && desktop->fileImages().convertToPng(image, png);
                });
            if (const auto* record = std::get_if<nlohmann::json>(&info)) {
                // A record that is not an object, such as an array or null, counts as nothing
                // found and answers kDisableFound.
                if (record->is_object()) {
                    answer["info"] = *record;
                    answer["success"] = true;
                } else {
                    answer["error"] = kDisableFound;
                }
            } else if (const auto* text = std::get_if<std::string>(&info)) {
                answer["error"] = pageText(*text);
            } else {
                answer["error"] = kInfoNull;
            }
        } catch (const std::exception& e) {
            answer["error"] = e.what();
        }
    }
    // The answer is sent only when a callback was named, but it is always returned below.
    if (!callback.empty()) Reply(owner_.webView(), callback).send(answer);
    // Utils' converter makes the returned text; when it gives none, nlohmann's dump of the same
    // object is used.
    return utils.convertDictionaryToJSON(answer).value_or(answer.dump());
}

}  // namespace oriole::bridge
