/*
 * Runs a window's open and save file panels for the page. Each operation reads the page's options
 * through PanelOptions and creates a panel from the desktop's Panels, parented to the page's
 * window. It configures the panel, may install a file-format list, runs it modally and sends a
 * JSON answer to the page's callback through a Reply. curSaveOpenPanel and curSaveOpenTypes are
 * shared between the operation that sets them and comboBoxSelectionDidChange, which the format
 * list calls back while the panel runs. Chosen items become records built by singleFileRecord, and
 * openFile can pass readable or writable items to the recent-documents callback.
 */
#include "bridge/window/WindowPanels.h"

#include "bridge/Guarded.h"
#include "bridge/window/Window.h"
#include "core/UtilTool.h"
#include "core/Utils.h"
#include "core/files/SizeText.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "core/script/Reply.h"
#include "core/script/ValueConv.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace oriole::bridge {
namespace {

// Used only when neither "label" nor "lable" is present; it matches the default declared for both
// operations in addOperations.
constexpr const char* kDefaultCaption = "File Format:";
// Appended by saveFile to a format list that nothing marks with "*"; its index lies past
// curSaveOpenTypes, so selecting it lets comboBoxSelectionDidChange allow every type.
constexpr const char* kAllFilesEntry = "All Files(.*)";
// Title, message and button of the alert openFile shows when the format list and the type list
// differ in length; the alert only warns, and the list and panel still appear afterwards.
constexpr const char* kWarningTitle = "API Use Warning";
constexpr const char* kWarningButton = "Confirm";
constexpr const char* kWarningMessage =
    "Your call params types(Allow Files Ext) and typesDescript(Allow Files Ext description) "
    "array count must is edqual...";

// The panels' own option rules over the common reads: the caption and the type and
// description lists, each under two keys. A value of the wrong shape (an object as the type
// list, a description list that is no list) raises BadValue, which ends the operation before
// any panel shows.
class PanelOptions {
  public:
    // Keeps a reference, not a copy, so a PanelOptions and any pointer from descriptions() are
    // valid only while the given Options live; both operations keep all three on the same stack
    // frame.
    explicit PanelOptions(const Options& options) : options_(options) {}

    bool flag(const char* key, bool fallback) const { return options_.flag(key, fallback); }
    /// Texts as they are, numbers and booleans as their text.
    std::string text(const char* key, const std::string& fallback = "") const {
        return options_.textOr(key, fallback);
    }
    /// Any value, as the "%@" conversion renders it.
    std::string anyText(const char* key) const { return options_.anyText(key); }
    // Either key, when present, replaces the default; "label" is looked up first.
    std::string caption() const {
        const Value* value = options_.either("label", "lable");
        return value ? textValue(*value, "label") : kDefaultCaption;
    }
    /// `fileTypes`, else `types`: a text is a one-element list.
    std::vector<std::string> types() const {
        std::vector<std::string> list;
        const Value* value = options_.either("fileTypes", "types");
        if (!value) return list;
        if (!value->is_array()) {
            list.push_back(textValue(*value, "types"));
            return list;
        }
        for (const auto& type : *value) list.push_back(textValue(type, "types element"));
        return list;
    }
    /// `fileTypesDescription`, else `typesDescript`; none when neither is given.
    const Value* descriptions() const {
        // Rejecting a non-array here lets describedEntries and rawEntries iterate the value as an
        // array without checking it again.
        const Value* value = options_.either("fileTypesDescription", "typesDescript");
        if (value && !value->is_array())
            throw BadValue(std::string("typesDescript of type ") + value->type_name() +
                           " cannot be read as an array");
        return value;
    }

  private:
    const Options& options_;
};

// Exact, case-sensitive comparison, so "PNG" and "png" count as different types.
bool containsType(const std::vector<std::string>& list, const std::string& type) {
    return std::find(list.begin(), list.end(), type) != list.end();
}

// The file-format entries of a description list: "name (.ext1,.ext2)" for each element that
// is an object with a text `name` and an `extensions` array (its text elements count). With
// `grow`, extensions not yet in it are appended to it. `coversAll` tells whether an
// extension was "*".
struct DescribedEntries {
    std::vector<std::string> entries;
    bool coversAll = false;
};

// E.g. [{"name":"Images","extensions":["png","jpg"]}] with grow = ["png"] gives the entry "Images
// (.png,.jpg)" and grows the list to ["png","jpg"]. An element with an empty name, or with no text
// extensions, yields no entry, but any text extensions it has still grow the list.
DescribedEntries describedEntries(const Value& descriptions, std::vector<std::string>* grow) {
    DescribedEntries out;
    for (const auto& element : descriptions) {
        if (!element.is_object()) continue;
        const auto name = element.find("name");
        const auto extensions = element.find("extensions");
        if (name == element.end() || !name->is_string() || extensions == element.end() ||
            !extensions->is_array())
            continue;
        std::string joinedExtensions;
        bool first = true;
        for (const auto& extension : *extensions) {
            if (!extension.is_string()) continue;
            const auto& text = extension.get_ref<const std::string&>();
            // New extensions are appended after those already present, so the type count that
            // openFile later compares with the entry count includes them.
            if (grow && !containsType(*grow, text)) grow->push_back(text);
            if (text == "*") out.coversAll = true;
            // The first extension gets "." and each later one ",.", so "png","jpg" joins as
            // ".png,.jpg".
            joinedExtensions += (first ? "." : ",.") + text;
            first = false;
        }
        const auto& nameText = name->get_ref<const std::string&>();
        if (!nameText.empty() && !joinedExtensions.empty())
            out.entries.push_back(nameText + " (" + joinedExtensions + ")");
    }
    return out;
}

// The description list itself as entries, each element as "%@" renders it.
std::vector<std::string> rawEntries(const Value& descriptions) {
    std::vector<std::string> entries;
    // Fallback for a description list in which no element yields a described entry: one entry per
    // element keeps the list from being empty.
    for (const auto& element : descriptions) entries.push_back(describe(&element));
    return entries;
}

std::string upperCase(const std::string& text) {
    // Unicode upper-casing with an explicit byte length; "png" becomes "PNG" in openFile's
    // generated entries. The string GLib allocates is passed to takeString.
    return takeString(g_utf8_strup(text.c_str(), static_cast<gssize>(text.size())));
}

std::string fileUrl(const std::string& path) {
    return takeString(g_filename_to_uri(path.c_str(), nullptr, nullptr));
}

bool everyType(const std::vector<std::string>& types) {
    // Any of the three wildcard spellings means "no restriction", so openFile does not call
    // setAllowedFileTypes at all; saveFile does not use this test.
    return containsType(types, "*") || containsType(types, ".*") || containsType(types, "*.*");
}

}  // namespace

// Lets code that holds the Window reach its panel operations through the window's own accessor.
WindowPanels& WindowPanels::of(Window& window) {
    return window.panels();
}

// The defaults declared here are the fallbacks the operations pass to flag and text, so changing
// one means changing the other. openFile's answerAlso covers the compatible mode, in which a
// record's keys sit at the answer's top level.
void WindowPanels::addOperations(BridgeClass& c) {
    // What goes wrong inside a panel operation ends it without an answer.
    c.type("FileRecord",
           {{"filePath", "string", "the item's path"},
            {"fileUrl", "string", "its file:// URL"},
            {"fileName", "string", "its name"},
            {"fileNameWithoutExtension", "string", "its name without the extension"},
            {"extension", "string", "its extension, without the dot"},
            {"fileSize", "number", "its size in bytes (a directory's when asked for)"},
            {"fileSizeStr", "string", "the size as text, in decimal units"},
            {"isDir", "boolean", ""},
            {"isFile", "boolean", ""},
            {"isReadable", "boolean", ""},
            {"isWritable", "boolean", ""},
            {"isExecutable", "boolean", ""},
            {"isDeletable", "boolean", ""},
            {"parentDir", "string", "its parent directory (single records only)"}});
    c.op("openFile:", &WindowPanels::openFile)
        .onFailureNoAnswer("openFile")
        .doc("Shows an open panel; the callback receives the chosen items.")
        .option("callback", "callback", "receives the answer")
        .option("prompt", "string", "the confirm button's title")
        .option("types", "string | string[]", "allowed extensions, without the dot")
        .option("fileTypes", "string | string[]", "same as types; wins when both are given")
        .option("calculateDirSize", "boolean", "records give a directory's total size", false)
        .option("canChooseFiles", "boolean", "files may be chosen", true)
        .option("canChooseDir", "boolean", "directories may be chosen", false)
        .option("allowMulSelection", "boolean", "several items may be chosen", false)
        .option("canCreateDir", "boolean", "the panel can make directories", false)
        .option("allowOtherFileTypes", "boolean", "types other than the allowed ones too", false)
        .option("directory", "string", "the directory the panel opens in")
        .option("panelMessage", "string", "a message shown in the panel")
        .option("title", "string", "the panel's title")
        .option("enableFileFormatCombox", "boolean", "shows the file-format list", false)
        .option("typesDescript", "{ name: string; extensions: string[] }[]",
                "the file-format list's entries")
        .option("fileTypesDescription", "{ name: string; extensions: string[] }[]",
                "same as typesDescript; wins when both are given")
        .option("label", "string", "the file-format list's caption", "File Format:")
        .option("lable", "string", "same as label; label wins when both are given")
        .option("compatible", "boolean",
                "with single selection, the answer holds the chosen item's record keys itself",
                false)
        .option("canAddToRecent", "boolean", "chosen items go to the recent documents", true)
        .answer("success", "boolean", "false when the panel was cancelled")
        .answer("filesArray", "FileRecord[]", "one record per chosen item")
        .answer("filesCount", "number", "how many items were chosen")
        .answer("parentDir", "string", "the last chosen item's parent directory")
        .answerAlso("FileRecord");
    c.op("saveFile:", &WindowPanels::saveFile)
        .onFailureNoAnswer("saveFile")
        .doc(
            "Shows a save panel; the callback receives the chosen location (an existing file "
            "there, which the user agreed to replace, is removed).")
        .option("callback", "callback", "receives the answer")
        .option("prompt", "string", "the confirm button's title", "")
        .option("types", "string | string[]", "allowed extensions, without the dot")
        .option("fileTypes", "string | string[]", "same as types; wins when both are given")
        .option("canCreateDir", "boolean", "the panel can make directories", true)
        .option("canSelectHiddenExt", "boolean", "the panel offers to hide the extension", true)
        .option("allowOtherFileTypes", "boolean", "the user may type another extension", false)
        .option("directory", "string", "the directory the panel opens in")
        .option("fileName", "string", "the name the panel proposes", "Undefined")
        .option("extensionHidden", "boolean", "the name field hides the extension", true)
        .option("panelMessage", "string", "a message shown in the panel")
        .option("title", "string", "the panel's title")
        .option("enableFileFormatCombox", "boolean", "shows the file-format list", true)
        .option("typesDescript", "{ name: string; extensions: string[] }[]",
                "the file-format list's entries")
        .option("fileTypesDescription", "{ name: string; extensions: string[] }[]",
                "same as typesDescript; wins when both are given")
        .option("label", "string", "the file-format list's caption", "File Format:")
        .option("lable", "string", "same as label; label wins when both are given")
        .answer("success", "boolean", "false when the panel was cancelled")
        .answer("filePath", "string", "the chosen path")
        .answer("fileUrl", "string", "its file:// URL")
        .answer("fileName", "string", "its name")
        .answer("fileNameWithoutExtension", "string", "its name without the extension")
        .answer("extension", "string", "its extension, without the dot");
}

platform::Panels& WindowPanels::panels() const {
    // Called after curSaveOpenTypes has been cleared but before a panel is created, so this throw
    // leaves the previous panel in curSaveOpenPanel with empty types.
    if (!desktop_) throw std::runtime_error("no desktop to show a panel on");
    return desktop_->panels();
}

platform::PlatformWindow* WindowPanels::parentWindow() const {
    // Without a host the panel is given a null parent window.
    return host_ ? host_->window() : nullptr;
}

void WindowPanels::setFileFormatList(const std::string& caption,
                                     const std::vector<std::string>& entries) {
    // The callback captures this, so the panel that holds it must not outlive this WindowPanels.
    curSaveOpenPanel->setFileFormatList(
        caption, entries, [this](std::size_t index) { comboBoxSelectionDidChange(index); });
    // Turns the hidden-extension option off whenever a format list is installed, overriding the
    // canSelectHiddenExt value saveFile set earlier.
    curSaveOpenPanel->setCanSelectHiddenExtension(false);
}

void WindowPanels::comboBoxSelectionDidChange(std::size_t index) {
    // The null check covers a selection that arrives when no current panel is set.
    guarded("comboBoxSelectionDidChange", [&] {
        if (!curSaveOpenPanel) return;
        // Entries past the types (the trailing "All Files(.*)", or descriptions that
        // outnumber the types) allow every type.
        if (index < curSaveOpenTypes.size())
            curSaveOpenPanel->setAllowedFileTypes(
                std::vector<std::string>{curSaveOpenTypes[index]});
        else
            curSaveOpenPanel->setAllowedFileTypes(std::nullopt);
    });
}

void WindowPanels::openFile(const Options& given) {
    // The page may close the window while the panel's nested main loop runs.
    const auto keepAlive = owner_.shared_from_this();
    const PanelOptions options(given);
    // The callback is read with anyText here, so any value is rendered as text; saveFile reads it
    // with text instead.
    const Reply reply(owner_.webView(), options.anyText("callback"));
    const std::string prompt = options.anyText("prompt");
    std::vector<std::string> types = options.types();
    const bool calculateDirSize = options.flag("calculateDirSize", false);
    const bool canChooseFiles = options.flag("canChooseFiles", true);
    const bool canChooseDir = options.flag("canChooseDir", false);
    const bool allowMulSelection = options.flag("allowMulSelection", false);
    const bool canCreateDir = options.flag("canCreateDir", false);
    const bool allowOtherFileTypes = options.flag("allowOtherFileTypes", false);
    const std::string directory = options.anyText("directory");
    const std::string panelMessage = options.text("panelMessage");
    const std::string title = options.text("title");
    const bool enableFileFormatCombox = options.flag("enableFileFormatCombox", false);
    const Value* descriptions = options.descriptions();
    const std::string caption = options.caption();
    const bool compatible = options.flag("compatible", false);
    const bool canAddToRecent = options.flag("canAddToRecent", true);
    auto& utils = *owner_.app().utils;

    // Clearing before the new panel replaces the old one leaves the types empty unless this call
    // installs a format list.
    curSaveOpenTypes.clear();
    curSaveOpenPanel = panels().openPanel(parentWindow());
    auto panel = curSaveOpenPanel;
    if (!prompt.empty()) panel->setPrompt(prompt);
    panel->setCanChooseFiles(canChooseFiles);
    panel->setCanChooseDirectories(canChooseDir);
    panel->setAllowsMultipleSelection(allowMulSelection);
    panel->setCanCreateDirectories(canCreateDir);
    panel->setAllowsOtherFileTypes(allowOtherFileTypes);
    // A directory that is not an existing directory is ignored, and the panel keeps its own
    // starting location.
    if (!directory.empty() && utils.checkPathIsDir(directory)) panel->setDirectory(directory);
    // The original list is applied here, before the format list can grow it.
    if (!types.empty() && !everyType(types)) panel->setAllowedFileTypes(types);
    if (!panelMessage.empty()) panel->setMessage(panelMessage);
    if (!title.empty()) panel->setTitle(title);

    // A format list needs a non-empty type list; descriptions given without types show no list.
    if (enableFileFormatCombox && !types.empty()) {
        std::vector<std::string> entries;
        if (descriptions) {
            // Grows `types` with described extensions after the panel received the original list,
            // so the added extensions reach the panel only through curSaveOpenTypes when an entry
            // is selected.
            entries = describedEntries(*descriptions, &types).entries;
            if (entries.empty()) entries = rawEntries(*descriptions);
        } else {
            // E.g. "png" gives "PNG File (.png)".
            for (const auto& type : types)
                entries.push_back(upperCase(type) + " File (." + type + ")");
        }
        // E.g. types ["png"] with two described elements whose extension is "png" both times: the
        // list stays at 1 type against 2 entries, so the alert shows before the panel runs.
        if (types.size() != entries.size())
            panels().runWarningAlert(parentWindow(), kWarningTitle, kWarningMessage,
                                     kWarningButton);
        // The types are stored before the list is installed so that a selection callback finds
        // them.
        curSaveOpenTypes = types;
        setFileFormatList(caption, entries);
    }

    Value answer = {{"success", false}};
    // A cancelled panel skips this block, and the answer carries only success false.
    if (panel->runModal()) {
        const auto chosen = panel->paths();
        const auto addToRecent = [&](const Value& record, const std::string& path) {
            // Only items that test readable or writable are entered, always with mustWritable
            // false, and only when the window has set the callback.
            if (canAddToRecent && autoAddToRecentDocumentController &&
                (record["isReadable"].get<bool>() || record["isWritable"].get<bool>()))
                autoAddToRecentDocumentController(path, false);
        };
        // With multiple selection allowed, compatible has no effect. A confirmed panel with no
        // paths takes the else branch and answers success with an empty filesArray and a count of
        // 0.
        if (!allowMulSelection && compatible && !chosen.empty()) {
            const Value record = singleFileRecord(chosen.front(), calculateDirSize, true);
            addToRecent(record, chosen.front());
            answer.update(record);
            answer["success"] = true;
        } else {
            Value files = Value::array();
            for (const auto& path : chosen) {
                Value record = singleFileRecord(path, calculateDirSize, false);
                addToRecent(record, path);
                // Overwritten for each item, so the answer keeps the last item's parent directory,
                // and has none when nothing was chosen.
                answer["parentDir"] = utils.getPathParentPath(path);
                files.push_back(std::move(record));
            }
            answer["filesArray"] = files;
            answer["success"] = true;
            answer["filesCount"] = chosen.size();
        }
    }
    reply.send(answer);
}

void WindowPanels::saveFile(const Options& given) {
    const auto keepAlive = owner_.shared_from_this();
    const PanelOptions options(given);
    // Unlike openFile, the callback is read with text.
    const Reply reply(owner_.webView(), options.text("callback"));
    const std::string prompt = options.text("prompt");
    const std::vector<std::string> types = options.types();
    const bool canCreateDir = options.flag("canCreateDir", true);
    const bool canSelectHiddenExt = options.flag("canSelectHiddenExt", true);
    const bool allowOtherFileTypes = options.flag("allowOtherFileTypes", false);
    const std::string directory = options.text("directory");
    const std::string fileName = options.text("fileName", "Undefined");
    const bool extensionHidden = options.flag("extensionHidden", true);
    const std::string panelMessage = options.text("panelMessage");
    const std::string title = options.text("title");
    const bool enableFileFormatCombox = options.flag("enableFileFormatCombox", true);
    const Value* descriptions = options.descriptions();
    const std::string caption = options.caption();
    auto& utils = *owner_.app().utils;

    curSaveOpenTypes.clear();
    curSaveOpenPanel = panels().savePanel(parentWindow());
    auto panel = curSaveOpenPanel;
    // Set even when empty, whereas openFile sets the prompt only when it is non-empty.
    panel->setPrompt(prompt);
    panel->setCanSelectHiddenExtension(canSelectHiddenExt);
    panel->setCanCreateDirectories(canCreateDir);
    panel->setAllowsOtherFileTypes(allowOtherFileTypes);
    panel->setNameFieldStringValue(fileName);
    panel->setExtensionHidden(extensionHidden);
    if (!directory.empty() && utils.checkPathIsDir(directory)) panel->setDirectory(directory);
    // No wildcard check here: a "*" type is passed to the panel as it stands.
    if (!types.empty()) panel->setAllowedFileTypes(types);
    if (!panelMessage.empty()) panel->setMessage(panelMessage);
    if (!title.empty()) panel->setTitle(title);

    if (enableFileFormatCombox && !types.empty()) {
        std::vector<std::string> entries;
        // No list is passed to grow, so saveFile's types stay as the page gave them.
        const DescribedEntries described =
            descriptions ? describedEntries(*descriptions, nullptr) : DescribedEntries{};
        if (descriptions && described.entries.empty()) {
            entries = rawEntries(*descriptions);
        } else if (descriptions) {
            entries = described.entries;
            // E.g. [{"name":"Text","extensions":["txt"]}] gives ["Text (.txt)", "All Files(.*)"];
            // with types ["txt"], index 1 is past the types and allows every type.
            if (!described.coversAll) entries.push_back(kAllFilesEntry);
        } else {
            // Generated names keep the type's own case, e.g. "png file(.png)", unlike openFile's
            // upper-cased form.
            for (const auto& type : types) entries.push_back(type + " file(." + type + ")");
            if (!containsType(types, "*")) entries.push_back(kAllFilesEntry);
        }
        // saveFile does not compare counts; entries beyond the types allow every type when
        // selected.
        curSaveOpenTypes = types;
        setFileFormatList(caption, entries);
    }

    Value answer = {{"success", false}};
    // Only the first path is used; a confirmed panel with no path answers success false.
    if (panel->runModal() && !panel->paths().empty()) {
        const std::string path = panel->paths().front();
        // The panel had the user confirm replacing an existing item; a failure to delete
        // it is left to the page's own write.
        if (utils.checkPathIsFile(path)) utils.removeFile(path);
        answer["success"] = true;
        answer["filePath"] = path;
        answer["fileUrl"] = fileUrl(path);
        answer["fileName"] = utils.getFileName(path);
        answer["fileNameWithoutExtension"] = utils.getFileNameWithoutExt(path);
        answer["extension"] = utils.getFileExt(path);
    }
    reply.send(answer);
}

Value WindowPanels::singleFileRecord(const std::string& path, bool calculateDirSize,
                                     bool withParentDir) {
    // Every field comes from a separate path query, so a path that changes between queries can
    // yield a mixed record.
    auto& utils = *owner_.app().utils;
    Value record = Value::object();
    record["filePath"] = path;
    record["fileUrl"] = fileUrl(path);
    if (withParentDir) record["parentDir"] = utils.getPathParentPath(path);
    record["fileName"] = utils.getFileName(path);
    record["fileNameWithoutExtension"] = utils.getFileNameWithoutExt(path);
    record["extension"] = utils.getFileExt(path);
    record["isReadable"] = utils.checkPathIsReadable(path);
    // The file manager's writable test: any item the user may write, not only directories.
    record["isWritable"] = ::access(path.c_str(), W_OK) == 0;
    record["isExecutable"] = utils.checkPathIsExecutable(path);
    record["isDeletable"] = utils.checkPathIsDeletable(path);
    const bool isFile = utils.checkPathIsFile(path);
    record["isFile"] = isFile;
    // isDir is only the negation of isFile, not a separate directory test.
    record["isDir"] = !isFile;
    // A directory's size is computed only on request because it can mean walking the whole tree;
    // otherwise it reports 0 and its size text renders 0.
    const std::uint64_t size = isFile || calculateDirSize ? utils.fileSizeAtPath(path) : 0;
    record["fileSize"] = size;
    record["fileSizeStr"] = files::fileSizeString(size, true);
    return record;
}

}  // namespace oriole::bridge
