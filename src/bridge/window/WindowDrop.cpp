/*
 * Handles what the desktop hands to the page: dropped or app-opened paths, menu-item picks, and
 * the recent documents list, along with the settings that filter drops. For a drop, each path must
 * exist and pass `accepts`. It is then turned into a record by the panels part, entered into
 * recent documents when it is readable or writable, and all records are delivered together to the
 * drop callback. When nothing is accepted, a warning alert is shown instead. `setMenuProperty`
 * finds or makes a menu item by tag, and `attachAction` appends a script function name to that
 * item's callback list. `onMenuItemSendAction` later calls every name in that list. Each setter
 * changes a field only when its key is present in the options.
 */
#include "bridge/window/WindowDrop.h"

#include "bridge/window/Window.h"
#include "core/Utils.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "core/script/ValueConv.h"
#include "platform/Desktop.h"
#include "platform/Menus.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>

namespace oriole::bridge {
namespace {

// User-facing texts for the refusal alert and the write-authorisation confirmation.
constexpr const char* kPromptTitle = "Prompt";
constexpr const char* kPromptButton = "OK";
constexpr const char* kNotAccepted = "Dragging content, the system does not accept";
constexpr const char* kNoFiles = "Does not support drag and drop files";
constexpr const char* kNoFilesOrDirectories = "Does not support drag and drop files or directories";
constexpr const char* kAuthorizeTitle = "Authorize Confirm?";
constexpr const char* kAuthorizePrompt = "Authorize";
constexpr const char* kAuthorizeMessage = "Authorize Access (Only Read and Write)";

// A path that glib cannot turn into a file URI, such as a relative one, yields an empty text.
std::string fileUrlOf(const std::string& path) {
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return uri ? uri.get() : std::string();
}

// Anything that is not a file URI yields an empty path, which the callers treat as "do nothing".
std::string pathOfFileUrl(const std::string& url) {
    GCharPtr path(g_filename_from_uri(url.c_str(), nullptr, nullptr));
    return path ? path.get() : std::string();
}

// A title equal to this text leaves the item's title as it is.
constexpr const char* kKeepTitle = "##**";

// An attached callback list: a list of names, or one name as a one-element list.
std::vector<std::string> callbackNames(const Value& list) {
    // A string gives one name and an array gives its string elements; non-string elements, and any
    // other value, are dropped. Null therefore gives an empty list.
    std::vector<std::string> names;
    if (list.is_string()) names.push_back(list.get<std::string>());
    if (list.is_array())
        for (const auto& name : list)
            if (name.is_string()) names.push_back(name.get<std::string>());
    return names;
}

// Takes the text after the last dot of the base name. "a.tar.gz" gives "gz"; "name." gives "";
// ".bashrc" (dot at index 0) and "README" also give "".
std::string extensionOf(const std::string& path) {
    GCharPtr base(g_path_get_basename(path.c_str()));
    const std::string name = base.get();
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

}  // namespace

WindowDrop& WindowDrop::of(Window& window) {
    return window.drop();
}

void WindowDrop::addOperations(BridgeClass& c) {
    // A failing setting stays as it was; nothing is answered.
    c.op("set_DragDropAllowFile:", &WindowDrop::set_DragDropAllowFile)
        .onFailureNoAnswer("set_DragDropAllowFile:")
        .doc("Sets whether files dropped on the page (or opened with the app) are accepted.")
        .option("enableFile", "boolean", "files are accepted (initially true); absent: unchanged");
    c.op("set_DragDropAllowDir:", &WindowDrop::set_DragDropAllowDir)
        .onFailureNoAnswer("set_DragDropAllowDir:")
        .doc("Sets whether directories dropped on the page are accepted.")
        .option("enableDir", "boolean",
                "directories are accepted (initially true); absent: unchanged");
    c.op("set_DragDropAllowFileTypes:", &WindowDrop::set_DragDropAllowFileTypes)
        .onFailureNoAnswer("set_DragDropAllowFileTypes:")
        .doc("Sets the extensions a dropped item must have to be accepted.")
        .option("fileTypes", "string | string[]",
                "extensions without the dot, compared case-sensitively; \"*\" or an empty list "
                "accepts any (initially [\"*\"]); absent: unchanged");
    c.op("set_DragDropCallback:", &WindowDrop::set_DragDropCallback)
        .onFailureNoAnswer("set_DragDropCallback:")
        .doc("Names the function that receives the accepted items of each drop.")
        .option("callback", "callback",
                "receives each drop (initially \"app.dragDropJSCallback\"); absent: unchanged")
        .answer("success", "boolean", "always true: a drop with nothing accepted shows an alert")
        .answer("filesArray", "FileRecord[]", "one record per accepted item, as delivered")
        .answer("filesCount", "number", "how many items were accepted")
        .answersRepeatedly();
    c.op("set_DragDropAllowCalculateFolderSize:", &WindowDrop::set_DragDropAllowCalculateFolderSize)
        .onFailureNoAnswer("set_DragDropAllowCalculateFolderSize:")
        .doc("Sets whether a dropped directory's record gives the total size of its contents.")
        .option("enableCalculateFolderSize", "boolean",
                "directories report their total size (initially false); absent: unchanged");
    c.op("set_DragDropCommonInterface:", &WindowDrop::set_DragDropCommonInterface)
        .onFailureNoAnswer("set_DragDropCommonInterface:")
        .doc("Sets all drop settings at once; each key that is absent leaves its setting as it is.")
        .option("enableFile", "boolean", "files are accepted (initially true)")
        .option("enableDir", "boolean", "directories are accepted (initially true)")
        .option("fileTypes", "string | string[]",
                "accepted extensions without the dot; \"*\" accepts any (initially [\"*\"])")
        .option("callback", "callback", "receives each drop (initially \"app.dragDropJSCallback\")")
        .option("enableCalculateFolderSize", "boolean",
                "directories report their total size (initially false)")
        .answer("success", "boolean", "always true: a drop with nothing accepted shows an alert")
        .answer("filesArray", "FileRecord[]", "one record per accepted item, as delivered")
        .answer("filesCount", "number", "how many items were accepted")
        .answersRepeatedly();
    c.op("addRecentDocument:", &WindowDrop::addRecentDocument)
        .onFailureNoAnswer("addRecentDocument:")
        .doc("Adds an existing item to the recent documents, once.")
        .option("url", "string", "the item's path (a path, not a URL)", "")
        .option("mustWritable", "boolean",
                "when the item's folder is not writable, the user must confirm first", false);
    c.op("clearAllRecentDocuments", &WindowDrop::clearAllRecentDocuments)
        .onFailureNoAnswer()
        .doc("Empties the recent documents list.");
    c.op("maxRecentDocumentCount", &WindowDrop::maxRecentDocumentCount)
        .onFailure(0)
        .doc("Answers how many items the recent documents list keeps.");
    c.op("setMenuProperty:", &WindowDrop::setMenuProperty)
        .onFailureNoAnswer("setMenuProperty:")
        .doc(
            "Changes the app menu's item with a tag, making it when needed; the callback hears "
            "when done.")
        .option("callback", "callback", "receives an empty object when done")
        .option("menuTag", "number", "the item's tag", -1)
        .option("isSeparatorItem", "boolean", "an item made here is a separator", false)
        .option("hideMenu", "boolean", "hides or shows the item; absent: unchanged")
        .option("title", "string", "the item's new title; \"##**\" leaves it unchanged")
        .option("action", "string",
                "a global function's name, called with an empty object each time the item is "
                "picked (after those attached before)")
        .option("replaceOldAction", "boolean",
                "attach the action also when the item already has one", true)
        .answers("Record<string, never>");
}

// ---- settings ------------------------------------------------------------------------------

void WindowDrop::set_DragDropAllowFile(const Options& options) {
    // The flag changes only when "enableFile" is present; an absent key leaves it as it is.
    if (const Value* value = options.find("enableFile"))
        allowDragDropFile = boolValue(*value, "enableFile");
}

void WindowDrop::set_DragDropAllowDir(const Options& options) {
    if (const Value* value = options.find("enableDir"))
        allowDragDropDirectory = boolValue(*value, "enableDir");
}

void WindowDrop::set_DragDropAllowFileTypes(const Options& options) {
    // Present with any value, the key replaces the entire list, not only part of it.
    if (options.find("fileTypes")) dragDropAllowFileTypes = options.textList("fileTypes");
}

void WindowDrop::set_DragDropCallback(const Options& options) {
    if (const Value* value = options.find("callback"))
        dragDropJSCallback = textValue(*value, "callback");
}

void WindowDrop::set_DragDropAllowCalculateFolderSize(const Options& options) {
    if (const Value* value = options.find("enableCalculateFolderSize"))
        allowDragDropCalculateFolderSize = boolValue(*value, "enableCalculateFolderSize");
}

void WindowDrop::set_DragDropCommonInterface(const Options& options) {
    // The five setters run in this order. If one of them fails by throwing, the settings applied
    // before it stay changed.
    set_DragDropAllowFile(options);
    set_DragDropAllowDir(options);
    set_DragDropAllowFileTypes(options);
    set_DragDropCallback(options);
    set_DragDropAllowCalculateFolderSize(options);
}

// ---- drops -----------------------------------------------------------------------------------

bool WindowDrop::accepts(const std::string& path, bool isDirectory) const {
    // The kind flag is checked first. With directories disabled, a directory is refused whatever
    // the type list says.
    if (isDirectory ? !allowDragDropDirectory : !allowDragDropFile) return false;
    const auto& types = dragDropAllowFileTypes;
    // An empty list, or "*" anywhere in it, accepts every item. For example, {"png","*"} accepts
    // "a.txt".
    if (types.empty() || std::find(types.begin(), types.end(), "*") != types.end()) return true;
    // Case-sensitive, and a directory is tested by its name's extension as a file is.
    return std::find(types.begin(), types.end(), extensionOf(path)) != types.end();
}

std::string WindowDrop::refusalText() const {
    // Both kinds disabled gives the strongest text. Otherwise the text depends on whether the type
    // list is empty.
    if (!allowDragDropFile && !allowDragDropDirectory) return kNoFilesOrDirectories;
    return dragDropAllowFileTypes.empty() ? kNoFiles : kNotAccepted;
}

void WindowDrop::dragDropViewFileList(const std::vector<std::string>& files) {
    // An empty drop returns with neither a callback nor an alert.
    if (files.empty()) return;
    Utils& utils = *owner_.app().utils;
    Value records = Value::array();
    for (const auto& path : files) {
        // Missing paths are skipped silently. If every path is missing, the drop ends in the
        // refusal alert.
        if (!utils.checkPathisExists(path)) continue;
        if (!accepts(path, utils.checkPathIsDir(path))) continue;
        // The second argument decides whether a directory's record carries the total size of its
        // contents.
        Value record =
            owner_.panels().singleFileRecord(path, allowDragDropCalculateFolderSize, false);
        // Only items the user can read or write enter recent documents. No write confirmation is
        // asked for here.
        if (record["isReadable"].get<bool>() || record["isWritable"].get<bool>())
            _autoAddToRecentDocumentController(record["fileUrl"].get<std::string>(), false);
        records.push_back(std::move(record));
    }
    // When no desktop is available, a fully refused drop ends silently.
    if (records.empty()) {
        if (auto* desktop = owner_.app().desktop)
            desktop->panels().runWarningAlert(owner_.host() ? owner_.host()->window() : nullptr,
                                              kPromptTitle, refusalText(), kPromptButton);
        return;
    }
    // The count is taken before `records` is moved into the reply.
    const std::size_t count = records.size();
    Reply(owner_.webView(), dragDropJSCallback)
        .send({{"success", true}, {"filesArray", std::move(records)}, {"filesCount", count}});
}

void WindowDrop::onApplicationOpenFiles(const Notification& notification) {
    // Any other notification, or a payload that is not an array, is ignored.
    if (notification.name != kNotice_Custom_BRIGHTMOOR_ApplicationOpenFiles ||
        !notification.object.is_array())
        return;
    std::vector<std::string> paths;
    // Entries that are not strings are dropped. The rest go through the drop rules, including the
    // refusal alert.
    for (const auto& item : notification.object)
        if (item.is_string()) paths.push_back(item.get<std::string>());
    dragDropViewFileList(paths);
}

void WindowDrop::onMenuItemSendAction(const Notification& notification) {
    if (notification.name != kMenuDidSendActionNotification || !notification.object.is_object())
        return;
    // A missing item or list at any level gives an empty list, and then no callback is called.
    const Value item = notification.object.value(platform::kMenuItemKey, Value());
    const Value list =
        item.is_object() ? item.value(platform::kActionCallbackListKey, Value()) : Value();
    // Names are called in list order. Because `attachAction` appends, earlier-attached functions
    // run first.
    for (const auto& name : callbackNames(list))
        Reply(owner_.webView(), name).send(Value::object());
}

// ---- menu property -------------------------------------------------------------------------

void WindowDrop::setMenuProperty(const Options& options) {
    // The reply is built before any work so that it is always sent, even when no item is found or
    // made.
    const Reply reply(owner_.webView(), options.textOr("callback", ""));
    platform::MenuTags* menus = owner_.app().menus;
    const Value* tagValue = options.find("menuTag");
    // Without "menuTag", no lookup is made and the tag used for creation is -1.
    const int tag = tagValue ? static_cast<int>(integerValue(*tagValue, "menuTag")) : -1;
    platform::MenuItem* item = tagValue && menus ? menus->menuItemByTag(tag) : nullptr;
    // A lookup miss, or an absent tag, creates a new item, which is a separator only when
    // "isSeparatorItem" is true.
    if (!item && menus)
        item = menus->createMenuItemForTag(tag, options.flag("isSeparatorItem", false));
    if (item) {
        if (const Value* hide = options.find("hideMenu"))
            item->setHidden(boolValue(*hide, "hideMenu"));
        if (const Value* title = options.find("title")) {
            const std::string text = textValue(*title, "title");
            // For example, the title "##**" keeps the current title, while any other text replaces
            // it.
            if (text != kKeepTitle) item->setTitle(text);
        }
        // With "replaceOldAction" false, an item that already has an action keeps its callback
        // list unchanged.
        if (const Value* action = options.find("action");
            action && (options.flag("replaceOldAction", true) || item->action().empty()))
            attachAction(*item, textValue(*action, "action"));
    }
    // The empty object is sent even when no menu service exists and nothing was changed.
    reply.send(Value::object());
}

void WindowDrop::attachAction(platform::MenuItem& item, const std::string& callback) {
    // The counter is pre-incremented, so the first selector is "menuAction1:" and each attachment
    // gets a new one.
    const std::string selector = "menuAction" + std::to_string(++customMenuActionIndex) + ":";
    // Here `menus` is non-null, because an item exists only when the menu service does. The
    // registered handler only logs; the script callbacks are reached through the menu-action
    // notification.
    const bool added = owner_.app().menus->addAction(selector, [](platform::MenuItem* sender) {
        log::info("self = {}", "AppDelegate");
        log::info("sender = {}", sender ? sender->title() : std::string("(null)"));
    });
    log::info("addMethod:{}", added ? "YES" : "NO");
    item.setAction(selector);
    // Setting the action replaces the selector, but the callback list accumulates. Attaching "f"
    // and then "g" stores ["f","g"], and both are called on each pick.
    std::vector<std::string> list =
        callbackNames(item.associatedObject(platform::kActionCallbackListKey));
    list.push_back(callback);
    item.setAssociatedObject(platform::kActionCallbackListKey, list);
}

// ---- recent documents --------------------------------------------------------------------

void WindowDrop::_autoAddToRecentDocumentController(const std::string& fileUrl, bool mustWritable) {
    auto* desktop = owner_.app().desktop;
    // No desktop, or a path that failed to convert to a URL, adds nothing.
    if (!desktop || fileUrl.empty()) return;
    platform::RecentDocuments& recent = desktop->recentDocuments();
    // The duplicate check runs on the URL before any file-system work, so an item is entered at
    // most once.
    if (recent.contains(fileUrl)) return;
    const std::string path = pathOfFileUrl(fileUrl);
    Utils& utils = *owner_.app().utils;
    if (path.empty() || !utils.checkPathisExists(path)) return;
    // This check applies only when `mustWritable` is set. When the parent folder fails
    // `access(W_OK)` for the real user, the user must confirm, and a refusal adds nothing.
    if (mustWritable && ::access(utils.getPathParentPath(path).c_str(), W_OK) != 0 &&
        !desktop->panels().runConfirmation(owner_.host() ? owner_.host()->window() : nullptr,
                                           kAuthorizeTitle, kAuthorizeMessage, kAuthorizePrompt))
        return;
    recent.add(fileUrl);
}

void WindowDrop::enterRecentPath(const std::string& path, bool mustWritable) {
    // An empty path is ignored; any other path is converted to a file URL before the shared rule
    // runs.
    if (!path.empty()) _autoAddToRecentDocumentController(fileUrlOf(path), mustWritable);
}

void WindowDrop::addRecentDocument(const Options& options) {
    // The "url" option is read as a plain path, not as a URL.
    enterRecentPath(options.textOr("url", ""), options.flag("mustWritable", false));
}

void WindowDrop::clearAllRecentDocuments() {
    if (auto* desktop = owner_.app().desktop) desktop->recentDocuments().clear();
}

std::uint64_t WindowDrop::maxRecentDocumentCount() {
    auto* desktop = owner_.app().desktop;
    // Without a desktop, the answer is 0.
    return desktop ? desktop->recentDocuments().maximumCount() : 0;
}

}  // namespace oriole::bridge
