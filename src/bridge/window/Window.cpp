/*
 * Builds the `Window` bridge object and its class table. `initWithWebView` constructs the object
 * and then calls `start`, which makes it the host's drop receiver, creates the shared callback
 * service, caches the font names, subscribes to opened-file and menu-action notifications, and
 * stamps launch times into the defaults store. The destructor stamps the last-use time and removes
 * both observers. The class table is built once, on first use, from the selector-to-name table,
 * then each part's `addOperations`, then the two font operations.
 */
#include "bridge/window/Window.h"

#include "bridge/WebViewDelegate.h"
#include "core/UtilTool.h"
#include "core/Utils.h"
#include "core/runtime/Log.h"
#include "core/store/DefaultsStore.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>

namespace oriole::bridge {
namespace {

// Selector -> script name, for every operation the object has. Operations are declared where
// they are built; until then the page does not see them.
const std::initializer_list<std::pair<const std::string, std::string>> kScriptNames = {
    {"open:", "open"},
    {"move:", "move"},
    {"getOrigin", "getOrigin"},
    {"resize:", "resize"},
    {"toggleFullscreen", "toggleFullscreen"},
    {"restore", "restore"},
    {"getMinsize", "getMinSize"},
    {"setMinsize:", "setMinsize"},
    {"getMaxsize", "getMaxSize"},
    {"setMaxsize:", "setMaxsize"},
    {"getSize", "getSize"},
    {"openFile:", "openFile"},
    {"saveFile:", "saveFile"},
    {"copyFile:", "copyFile"},
    {"copyDir:", "copyDir"},
    {"moveFile:", "moveFile"},
    {"moveDir:", "moveDir"},
    {"removeFile:", "removeFile"},
    {"removeDir:", "removeDir"},
    {"createDir:", "createDir"},
    {"createEmptyFile:", "createEmptyFile"},
    {"findFile:", "findFile"},
    {"execTask:", "execTask"},
    {"execBuildInTask:", "execBuildInTask"},
    {"revealInFinder:", "revealInFinder"},
    {"saveAppInfoToLocal:", "saveAppInfoToLocal"},
    {"getAppInfoFromLocal:", "getAppInfoFromLocal"},
    {"getInfoFromUserDefaults:", "getInfoFromUserDefaults"},
    {"setInfoToUserDefaults:", "setInfoToUserDefaults"},
    {"removeItemFromUserDefaults:", "removeItemFromUserDefaults"},
    {"getFileInfo:", "getFileInfo"},
    {"capture:", "capture"},
    {"set_DragDropAllowDir:", "setDragDropAllowDirectory"},
    {"set_DragDropAllowFile:", "setDragDropAllowFile"},
    {"set_DragDropAllowFileTypes:", "setDragDropAllowFileTypes"},
    {"set_DragDropCallback:", "setDragDropCallback"},
    {"set_DragDropCommonInterface:", "setDragDropConfig"},
    {"clearAllRecentDocuments", "clearAllRecentDocuments"},
    {"addRecentDocument:", "addRecentDocument"},
    {"setMenuProperty:", "setMenuProperty"},
    {"preveiwFile:", "preveiwFile"},
    {"previewFile:", "previewFile"},
    {"createDirChangeWatcher:", "createDirChangeWatcher"},
    {"createFileChangeWatcher:", "createFileChangeWatcher"},
    {"removeFromChangeWatcher:", "removeFromChangeWatcher"},
    {"printToPDF:", "printToPDF"},
    {"print:", "print"},
    {"getOtherAppInfo:", "getOtherAppInfo"},
};

// Keys in the defaults store. The first-launch key is written only once; the other two are
// rewritten on every start or teardown.
constexpr const char* kFirstLaunchTime = "sys_firstLaunchTime";
constexpr const char* kLastLaunchTime = "sys_lastLaunchTime";
constexpr const char* kLastUseTime = "sys_lastUseTime";

// Whole seconds since the system clock's epoch, truncated by `duration_cast`. For example, 1.9 s
// past a second gives that second.
std::int64_t nowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---- creation and teardown ----------------------------------------------------------------

std::shared_ptr<BridgeObject> Window::create(WebViewDelegate& root) {
    // The root supplies the web view, host and app context; the result is upcast to the
    // `BridgeObject` the root stores.
    return initWithWebView(root.webView(), root.host(), root.app());
}

std::shared_ptr<Window> Window::initWithWebView(std::weak_ptr<ScriptTarget> webView,
                                                platform::WebViewHost* host,
                                                const AppContext& app) {
    // A plain `new` is used because the constructor is private, which `make_shared` cannot reach.
    // `start` must run only after the `shared_ptr` owns the object, since it calls
    // `shared_from_this`.
    std::shared_ptr<Window> window(new Window(std::move(webView), host, app));
    window->start();
    return window;
}

// `files_` is given the member `webView_`, which is declared earlier and so already holds the
// moved-in pointer. The parameter itself has been moved from by then and must not be used.
Window::Window(std::weak_ptr<ScriptTarget> webView, platform::WebViewHost* host,
               const AppContext& app)
    : webView_(std::move(webView)),
      host_(host),
      app_(app),
      geometry_(host, app.desktop),
      panels_(*this, host, app.desktop),
      files_(webView_, *app.utils) {}

void Window::start() {
    // Paths the panels part chooses go through the same recent-documents rule as drops. The lambda
    // holds a raw `this`, which is valid because `panels_` is a member of this object.
    panels_.autoAddToRecentDocumentController = [this](const std::string& path, bool mustWritable) {
        drop_.enterRecentPath(path, mustWritable);
    };
    // With no host there is no drop receiver, and drops never reach this object.
    if (host_) host_->setDropDelegate(std::static_pointer_cast<Window>(shared_from_this()));
    services_libCallbackObj = std::make_shared<LibCallbackService>(webView_, *app_.notifications);

    // The font names in the font list's order, and their JSON text.
    availableFonts.clear();
    // Only records that are objects with a string "fontName" contribute; any other record is
    // skipped, and the order of the list is kept.
    const Value records = app_.utils->availableFonts;
    for (const auto& record : records)
        if (record.is_object() && record.contains("fontName") && record["fontName"].is_string())
            availableFonts.push_back(record["fontName"].get<std::string>());
    // The JSON text is made once here, so later script reads answer the same snapshot.
    availableFontsStrList = Reply::argumentText(Value(availableFonts));

    // Observers may run on any thread and once more after removal: they hold the object weakly.
    auto& center = *app_.notifications;
    // The weak self is captured so that a notification arriving during or after teardown does
    // nothing.
    const std::weak_ptr<Window> self = std::static_pointer_cast<Window>(shared_from_this());
    observers_.push_back(center.addObserver(
        kNotice_Custom_BRIGHTMOOR_ApplicationOpenFiles, [self](const Notification& notification) {
            if (auto window = self.lock()) window->drop().onApplicationOpenFiles(notification);
        }));
    observers_.push_back(center.addObserver(
        kMenuDidSendActionNotification, [self](const Notification& notification) {
            if (auto window = self.lock()) window->drop().onMenuItemSendAction(notification);
        }));

    auto& defaults = *app_.defaults;
    const std::int64_t now = nowSeconds();
    // The first launch is recorded only when the key is absent; the last launch is overwritten
    // every time. Both writes are then flushed by `synchronize`.
    if (!defaults.contains(kFirstLaunchTime)) defaults.set(kFirstLaunchTime, now);
    defaults.set(kLastLaunchTime, now);
    defaults.synchronize();
}

Window::~Window() {
    // A destructor is implicitly noexcept, so an exception escaping it would call
    // `std::terminate`; store errors are therefore logged and teardown carries on.
    try {
        auto& defaults = *app_.defaults;
        defaults.set(kLastUseTime, nowSeconds());
        defaults.synchronize();
    } catch (const std::exception& e) {
        log::error("window teardown error = {}", e.what());
    }
    // The callback service is released before the observers are removed.
    services_libCallbackObj.reset();
    for (const auto token : observers_) app_.notifications->removeObserver(token);
}

// ---- script names -------------------------------------------------------------------------

const BridgeClass& Window::bridgeClass() const {
    // Every Window answers the same static table.
    return scriptClass();
}

// The function-local static is initialised exactly once, even if several threads call this at the
// same time.
const BridgeClass& Window::scriptClass() {
    // Every operation shown, every field hidden. Each part adds its operations; their script
    // names come from the one name table above.
    static BridgeClass& cls = []() -> BridgeClass& {
        static BridgeClass c("Window");
        // Script names are registered first, so that the operations added afterwards can be
        // matched to them.
        c.names(kScriptNames);
        WindowGeometry::addOperations(c);
        WindowDrop::addOperations(c);
        WindowPanels::addOperations(c);
        WindowFiles::addOperations(c);
        WindowTasks::addOperations(c);
        WindowSettings::addOperations(c);
        WindowWatchers::addOperations(c);
        // Both font operations answer the values cached in `start`; they do not rescan the
        // installed fonts.
        c.op("availableFonts", [](Window& self) { return Value(self.availableFonts); })
            .doc("Answers the names of the installed fonts, as listed when the window was made.")
            .returns("string[]");
        c.op("availableFontsStrList", [](Window& self) {
             return self.availableFontsStrList;
         }).doc("Answers the installed fonts' names as the JSON text of a list.");
        return c;
    }();
    return cls;
}

}  // namespace oriole::bridge
