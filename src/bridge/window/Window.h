// `oriole.window`: what a page needs of the desktop around it. The object holds what its
// parts share (the web view, its host, the callback service, the font list) and one part per
// concern, each a file pair beside this one that adds its operations to the one class table:
// geometry (WindowGeometry), drops, recent documents and menu actions (WindowDrop), open and save
// panels (WindowPanels), file operations (WindowFiles), tasks and plug-ins (WindowTasks), local
// settings and printing (WindowSettings), change watchers (WindowWatchers).
#pragma once

#include "bridge/BridgeObject.h"
#include "bridge/window/WindowDrop.h"
#include "bridge/window/WindowFiles.h"
#include "bridge/window/WindowGeometry.h"
#include "bridge/window/WindowPanels.h"
#include "bridge/window/WindowSettings.h"
#include "bridge/window/WindowTasks.h"
#include "bridge/window/WindowWatchers.h"
#include "core/AppContext.h"
#include "core/runtime/NotificationCenter.h"
#include "core/script/LibCallbackService.h"
#include "core/script/ScriptTarget.h"
#include "platform/WebViewHost.h"

#include <memory>
#include <string>
#include <vector>

namespace oriole::bridge {

class Window : public BridgeObject, public platform::DropDelegate {
  public:
    /// The root's `window`, for the root's web view.
    static std::shared_ptr<BridgeObject> create(WebViewDelegate& root);

    /// A new Window for the page shown by `webView` in `host` (which outlives it): becomes the
    /// web view's drop receiver, subscribes to opened files and menu actions, and records the
    /// launch times in the defaults store.
    static std::shared_ptr<Window> initWithWebView(std::weak_ptr<ScriptTarget> webView,
                                                   platform::WebViewHost* host,
                                                   const AppContext& app);
    /// Records "sys_lastUseTime" and unsubscribes.
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const BridgeClass& bridgeClass() const override;
    /// The class table, without an object.
    static const BridgeClass& scriptClass();

    WindowGeometry& geometry() { return geometry_; }
    WindowDrop& drop() { return drop_; }
    WindowPanels& panels() { return panels_; }
    WindowFiles& files() { return files_; }
    WindowTasks& tasks() { return tasks_; }
    WindowSettings& settings() { return settings_; }
    WindowWatchers& watchers() { return watchers_; }

    // platform::DropDelegate
    void dragDropViewFileList(const std::vector<std::string>& files) override {
        drop_.dragDropViewFileList(files);
    }

    const std::weak_ptr<ScriptTarget>& webView() const { return webView_; }
    platform::WebViewHost* host() const { return host_; }
    const AppContext& app() const { return app_; }

    // Shared: plug-ins and tasks hold it weakly, and report through it from any thread.
    std::shared_ptr<LibCallbackService> services_libCallbackObj;
    std::vector<std::string> availableFonts;
    std::string availableFontsStrList;

  private:
    Window(std::weak_ptr<ScriptTarget> webView, platform::WebViewHost* host, const AppContext& app);
    void start();

    std::weak_ptr<ScriptTarget> webView_;
    platform::WebViewHost* host_ = nullptr;
    const AppContext& app_;
    WindowGeometry geometry_;
    WindowDrop drop_{*this};
    WindowPanels panels_;
    WindowFiles files_;
    WindowTasks tasks_{*this};
    WindowSettings settings_{*this};
    // Last, so it goes first: its watchers' threads end before the rest of the window.
    WindowWatchers watchers_{*this};
    std::vector<NotificationCenter::Token> observers_;
};

}  // namespace oriole::bridge
