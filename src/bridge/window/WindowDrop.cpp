#include "bridge/window/WindowDrop.h"

#include "bridge/window/Window.h"

namespace oriole::bridge {

WindowDrop& WindowDrop::of(Window& window) {
    return window.drop();
}

void WindowDrop::addOperations(BridgeClass&) {}

void WindowDrop::dragDropViewFileList(const std::vector<std::string>&) {
    // Drop handling (filtering by the drop settings, the page's drop callback) is not built
    // yet: dropped items are ignored.
}

void WindowDrop::onApplicationOpenFiles(const Notification& notification) {
    if (notification.name != kNotice_Custom_BRIGHTMOOR_ApplicationOpenFiles ||
        !notification.object.is_array())
        return;
    std::vector<std::string> paths;
    for (const auto& item : notification.object)
        if (item.is_string()) paths.push_back(item.get<std::string>());
    dragDropViewFileList(paths);
}

void WindowDrop::onMenuItemSendAction(const Notification&) {
    // Menu items carry no page callbacks yet: nothing to deliver.
}

}  // namespace oriole::bridge
