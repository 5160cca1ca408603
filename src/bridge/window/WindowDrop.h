// The window member's drops: what the user drops on the page or opens from the desktop, the
// drop settings, and the menu actions delivered to the page.
#pragma once

#include "bridge/BridgeObject.h"
#include "core/runtime/NotificationCenter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace oriole::bridge {

class Window;

class WindowDrop {
  public:
    using Owner = Window;
    static WindowDrop& of(Window& window);
    /// Adds the drop operations to the window's class (none are built yet).
    static void addOperations(BridgeClass& cls);

    /// The dropped items (paths, or URL texts when the drop carried no paths), in drop order.
    void dragDropViewFileList(const std::vector<std::string>& files);
    /// Opened files (an array of paths) follow the drop rules.
    void onApplicationOpenFiles(const Notification& notification);
    void onMenuItemSendAction(const Notification& notification);

    std::string dragDropJSCallback = "app.dragDropJSCallback";
    std::vector<std::string> dragDropAllowFileTypes{"*"};
    bool allowDragDropFile = true;
    bool allowDragDropDirectory = true;
    bool allowDragDropCalculateFolderSize = false;
    std::int64_t customMenuActionIndex = 0;
};

}  // namespace oriole::bridge
