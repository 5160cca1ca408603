// The window member's drops and recent documents: what the user drops on the page or opens
// from the desktop, filtered by the drop settings and handed to the page's drop callback; the
// application's recent-documents list; and the menu actions delivered to the page.
#pragma once

#include "bridge/BridgeObject.h"
#include "core/runtime/NotificationCenter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace oriole::platform {
class MenuItem;
}

namespace oriole::bridge {

class Window;

class WindowDrop {
  public:
    using Owner = Window;
    static WindowDrop& of(Window& window);
    /// Adds the drop-setting and recent-document operations to the window's class.
    static void addOperations(BridgeClass& cls);

    explicit WindowDrop(Window& owner) : owner_(owner) {}

    // Drop settings: each reads its key from the options; a missing key changes nothing.
    void set_DragDropAllowFile(const Options& options);
    void set_DragDropAllowDir(const Options& options);
    void set_DragDropAllowFileTypes(const Options& options);
    void set_DragDropCallback(const Options& options);
    void set_DragDropAllowCalculateFolderSize(const Options& options);
    /// All five, in that order: file, directory, file types, callback, folder size.
    void set_DragDropCommonInterface(const Options& options);

    /// The dropped items (paths), in drop order: the accepted ones go to the drop callback as
    /// one answer; when none is accepted the user is told why.
    void dragDropViewFileList(const std::vector<std::string>& files);
    /// Opened files (an array of paths) follow the drop rules.
    void onApplicationOpenFiles(const Notification& notification);
    /// Calls, in order, the callbacks the page attached to the chosen item.
    void onMenuItemSendAction(const Notification& notification);

    /// Changes a main-menu item by tag (made when missing): hides it, renames it unless the
    /// title is "##**", and attaches `action` to the callbacks it calls when chosen; answers
    /// `callback` with an empty object.
    void setMenuProperty(const Options& options);

    // Recent documents.
    /// `url` (a path) and `mustWritable`: enters the item (see _autoAddToRecentDocument...).
    void addRecentDocument(const Options& options);
    void clearAllRecentDocuments();
    std::uint64_t maxRecentDocumentCount();
    /// Enters a file URL in the recent list unless it is there already or nothing is at its
    /// path; when it must be writable and its folder is not, only after the user confirms.
    void _autoAddToRecentDocumentController(const std::string& fileUrl, bool mustWritable);
    /// The same for a path.
    void enterRecentPath(const std::string& path, bool mustWritable);

    std::string dragDropJSCallback = "app.dragDropJSCallback";
    std::vector<std::string> dragDropAllowFileTypes{"*"};
    bool allowDragDropFile = true;
    bool allowDragDropDirectory = true;
    bool allowDragDropCalculateFolderSize = false;
    std::int64_t customMenuActionIndex = 0;

  private:
    void attachAction(platform::MenuItem& item, const std::string& callback);
    bool accepts(const std::string& path, bool isDirectory) const;
    std::string refusalText() const;

    Window& owner_;
};

}  // namespace oriole::bridge
