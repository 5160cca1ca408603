// The window member's open and save panels: `openFile` and `saveFile` read their options,
// configure a panel of the desktop (platform/Panels.h) with the file-format list, run it
// modally and answer the page's callback with the chosen items.
#pragma once

#include "bridge/BridgeObject.h"
#include "platform/Desktop.h"
#include "platform/WebViewHost.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace oriole::bridge {

class Window;

class WindowPanels {
  public:
    using Owner = Window;
    static WindowPanels& of(Window& window);
    /// Adds openFile and saveFile to the window's class.
    static void addOperations(BridgeClass& cls);

    WindowPanels(Window& owner, platform::WebViewHost* host, platform::Desktop* desktop)
        : owner_(owner), host_(host), desktop_(desktop) {}
    WindowPanels(const WindowPanels&) = delete;
    WindowPanels& operator=(const WindowPanels&) = delete;

    /// Shows an open panel; the answer goes to the options' callback after it closed.
    void openFile(const Options& options);
    /// Shows a save panel; on confirmation an existing file at the chosen path (which the
    /// user confirmed replacing) is deleted before the answer goes to the callback.
    void saveFile(const Options& options);
    /// The file-format list of the current panel selected entry `index`: the panel allows the
    /// type at that position of curSaveOpenTypes, or every type when none stands there.
    void comboBoxSelectionDidChange(std::size_t index);

    /// The record of a chosen item: filePath, fileUrl, parentDir (when asked for), fileName,
    /// fileNameWithoutExtension, extension, the access tests, isFile, isDir, fileSize (a
    /// directory's only when `calculateDirSize`, else 0) and fileSizeStr (1000-based).
    Value singleFileRecord(const std::string& path, bool calculateDirSize, bool withParentDir);

    /// Enters a chosen item in the recent documents (path, mustWritable); the window sets it.
    std::function<void(const std::string& path, bool mustWritable)>
        autoAddToRecentDocumentController;

    /// The panel shown last and the types of its file-format list; kept after it closed,
    /// until the next panel replaces them.
    std::shared_ptr<platform::FilePanel> curSaveOpenPanel;
    std::vector<std::string> curSaveOpenTypes;

  private:
    platform::Panels& panels() const;
    platform::PlatformWindow* parentWindow() const;
    void setFileFormatList(const std::string& caption, const std::vector<std::string>& entries);

    Window& owner_;
    platform::WebViewHost* host_;
    platform::Desktop* desktop_;
};

}  // namespace oriole::bridge
