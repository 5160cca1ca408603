// `oriole.window`: what a page needs of the desktop around it. This holds the object's state,
// its creation and teardown, its script names and the window geometry operations; the
// operations that use the other state are added beside them.
#pragma once

#include "bridge/BridgeObject.h"
#include "core/script/LibCallbackService.h"
#include "core/runtime/NotificationCenter.h"
#include "core/script/ScriptTarget.h"
#include "platform/WebViewHost.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oriole {
class VDKQueue;
}

namespace oriole::platform {
class FilePanel;
}

namespace oriole::bridge {

class PluginBundle;

class Window : public BridgeObject, public platform::DropDelegate {
  public:
    /// Makes the bridge root create one Window per web view.
    static void registerMember();

    /// A new Window for the page shown by `webView` in `host` (which outlives it): becomes the
    /// web view's drop receiver, subscribes to opened files and menu actions, and records the
    /// launch times in the defaults store.
    static std::shared_ptr<Window> initWithWebView(std::weak_ptr<ScriptTarget> webView,
                                                   platform::WebViewHost* host);
    /// Records "sys_lastUseTime" and unsubscribes.
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const BridgeClass& bridgeClass() const override;

    /// The option dictionary of an argument: the members of the JSON object the text holds,
    /// an empty object for anything else.
    static Value optionsFrom(const std::string& jsonText);
    /// An option read as a number: numbers as they are, booleans as 1 or 0, texts by their
    /// leading number; missing, of another type or not finite: 0.
    static double numberOption(const Value& options, const std::string& key);

    // Geometry. The main window: minimize, restore, toggleFullscreen, maximize, isMaximized.
    // The window of this page: everything else.
    void open(const std::string& jsonText);
    void minimize();
    void restore();
    void toggleFullscreen();
    void maximize();
    bool isMaximized();
    std::string getOrigin();
    void move(const std::string& jsonText);
    void resize(const std::string& jsonText);
    std::string getMinsize();
    void setMinsize(const std::string& jsonText);
    std::string getMaxsize();
    void setMaxsize(const std::string& jsonText);
    std::string getSize();
    /// Take one argument and do nothing.
    void openColorSelectDialog(const Value&) {}
    void openFontSelectDialog(const Value&) {}

    // platform::DropDelegate
    void dragDropViewFileList(const std::vector<std::string>& files) override;
    /// Opened files (an array of paths) follow the drop rules.
    void onApplicationOpenFiles(const Notification& notification);
    void onMenuItemSendAction(const Notification& notification);

    const std::weak_ptr<ScriptTarget>& webView() const { return webView_; }
    platform::WebViewHost* host() const { return host_; }
    /// The window this object last opened (open replaces it), or nullptr.
    platform::PlatformWindow* windowController() const { return windowController_.get(); }

    // State.
    std::unique_ptr<LibCallbackService> services_libCallbackObj;
    std::map<std::string, std::shared_ptr<PluginBundle>> pluginBundlePath2BundelTaskDic;
    std::string lastPluginBundlePath;
    std::shared_ptr<PluginBundle> lastBundleTask;
    std::vector<std::string> availableFonts;
    std::string availableFontsStrList;
    std::string dragDropJSCallback = "app.dragDropJSCallback";
    std::vector<std::string> dragDropAllowFileTypes{"*"};
    bool allowDragDropFile = true;
    bool allowDragDropDirectory = true;
    bool allowDragDropCalculateFolderSize = false;
    platform::FilePanel* curSaveOpenPanel = nullptr;
    std::optional<std::vector<std::string>> curSaveOpenTypes;
    std::vector<std::shared_ptr<VDKQueue>> VDKWatcherList;
    std::int64_t customMenuActionIndex = 0;

  private:
    Window(std::weak_ptr<ScriptTarget> webView, platform::WebViewHost* host);
    void start();

    platform::PlatformWindow* mainWindow() const;
    platform::PlatformWindow* pageWindow() const;

    std::weak_ptr<ScriptTarget> webView_;
    platform::WebViewHost* host_ = nullptr;
    std::unique_ptr<platform::PlatformWindow> windowController_;
    std::vector<NotificationCenter::Token> observers_;
};

}  // namespace oriole::bridge
