/*
 * Backs the root's window member: script operations that open, move, resize, minimise and
 * size-limit windows and answer the font list. Each operation runs inside guarded, so an exception
 * is logged and a fallback answered. registerMember installs a factory that builds the object
 * through initWithWebView. That function calls start once a shared_ptr owns the object, because
 * start uses shared_from_this for the drop delegate and the weakly held notification observers.
 * start also writes launch times to the defaults store; the destructor writes the last use time
 * and removes the observers. Geometry arguments arrive as JSON text, parsed by optionsFrom and
 * read by numberOption.
 */
#include "bridge/Window.h"

#include "bridge/WebViewDelegate.h"
#include "core/store/DefaultsStore.h"
#include "core/runtime/Log.h"
#include "core/UtilTool.h"
#include "core/Utils.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>

namespace oriole::bridge {
namespace {

using platform::Rect;
using platform::Size;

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

// Defaults keys whose values are whole seconds since the epoch, as nowSeconds answers them.
constexpr const char* kFirstLaunchTime = "sys_firstLaunchTime";
constexpr const char* kLastLaunchTime = "sys_lastLaunchTime";
constexpr const char* kLastUseTime = "sys_lastUseTime";

// The largest size a window may have when none was set.
constexpr double kUnboundedSize = std::numeric_limits<float>::max();

// duration_cast truncates any fraction of a second.
std::int64_t nowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Runs an operation's body; what goes wrong is logged and the fallback answered.
template <class R, class F>
R guarded(const char* operation, R fallback, F&& body) {
    // Every exception is caught, non-standard ones too, so a failure never leaves the operation.
    // The log line names the operation.
    try {
        return body();
    } catch (const std::exception& e) {
        log::error("{} error = {}", operation, e.what());
    } catch (...) {
        log::error("{} error = unknown exception", operation);
    }
    return fallback;
}

// The void form reuses the returning one with a throwaway int, so both share one logging path.
template <class F>
void guarded(const char* operation, F&& body) {
    guarded(operation, 0, [&] {
        body();
        return 0;
    });
}

// Answers an {x, y} JSON object as text. getOrigin uses it for both its answer and its fallback.
std::string pointText(double x, double y) {
    return Value{{"x", x}, {"y", y}}.dump();
}

std::string sizeText(Size size) {
    return Value{{"width", size.width}, {"height", size.height}}.dump();
}

}  // namespace

// ---- creation and teardown ----------------------------------------------------------------

void Window::registerMember() {
    // root.webView() is the root's carrying target, so this object's script evaluation is held
    // back during page calls like the root's.
    WebViewDelegate::setMemberFactory("window", [](WebViewDelegate& root) {
        return initWithWebView(root.webView(), root.host());
    });
}

std::shared_ptr<Window> Window::initWithWebView(std::weak_ptr<ScriptTarget> webView,
                                                platform::WebViewHost* host) {
    // start runs only after the shared_ptr owns the object, since shared_from_this needs an owner.
    std::shared_ptr<Window> window(new Window(std::move(webView), host));
    window->start();
    return window;
}

Window::Window(std::weak_ptr<ScriptTarget> webView, platform::WebViewHost* host)
    : webView_(std::move(webView)), host_(host) {}

void Window::start() {
    customMenuActionIndex = 0;
    // Without a host, no drop delegate is registered.
    if (host_) host_->setDropDelegate(std::static_pointer_cast<Window>(shared_from_this()));
    services_libCallbackObj = std::make_unique<LibCallbackService>(webView_);
    lastPluginBundlePath.clear();
    lastBundleTask.reset();
    pluginBundlePath2BundelTaskDic.clear();
    // Drops start allowed for files and folders of every type ("*"), with folder sizes not
    // computed.
    dragDropJSCallback = "app.dragDropJSCallback";
    allowDragDropFile = true;
    allowDragDropCalculateFolderSize = false;
    allowDragDropDirectory = true;
    dragDropAllowFileTypes = {"*"};
    VDKWatcherList.clear();

    // The font names in the font list's order, and their JSON text.
    availableFonts.clear();
    // Records without a text fontName are skipped, so availableFonts can be shorter than the font
    // list.
    const Value records = Utils::sharedInstance().availableFonts;
    for (const auto& record : records)
        if (record.is_object() && record.contains("fontName") && record["fontName"].is_string())
            availableFonts.push_back(record["fontName"].get<std::string>());
    // The JSON text is built once here; later changes to the font list are not seen.
    availableFontsStrList = UtilTool::argumentsAsJSON(Value(availableFonts));

    // Observers may run on any thread and once more after removal: they hold the object weakly.
    auto& center = NotificationCenter::defaultCenter();
    // The tokens kept in observers_ let the destructor remove both observers.
    const std::weak_ptr<Window> self = std::static_pointer_cast<Window>(shared_from_this());
    observers_.push_back(center.addObserver(kNotice_Custom_BRIGHTMOOR_ApplicationOpenFiles,
                                            [self](const Notification& notification) {
                                                if (auto window = self.lock())
                                                    window->onApplicationOpenFiles(notification);
                                            }));
    observers_.push_back(center.addObserver(kMenuDidSendActionNotification,
                                            [self](const Notification& notification) {
                                                if (auto window = self.lock())
                                                    window->onMenuItemSendAction(notification);
                                            }));

    auto& defaults = DefaultsStore::standard();
    const std::int64_t now = nowSeconds();
    // The first launch time is written only when absent, so it keeps the first start's time. The
    // last launch time is overwritten on every start.
    if (!defaults.contains(kFirstLaunchTime)) defaults.set(kFirstLaunchTime, now);
    defaults.set(kLastLaunchTime, now);
    defaults.synchronize();
}

Window::~Window() {
    // Store errors are caught so the destructor does not throw; the service and observers are
    // released after the writes.
    try {
        auto& defaults = DefaultsStore::standard();
        defaults.set(kLastUseTime, nowSeconds());
        defaults.synchronize();
    } catch (const std::exception& e) {
        log::error("window teardown error = {}", e.what());
    }
    services_libCallbackObj.reset();
    for (const auto token : observers_) NotificationCenter::defaultCenter().removeObserver(token);
}

// ---- script names -------------------------------------------------------------------------

const BridgeClass& Window::bridgeClass() const {
    // Every operation shown, every field hidden.
    static BridgeClass& cls = []() -> BridgeClass& {
        static BridgeClass c("Window");
        c.names(kScriptNames);
        c.method("open:", &Window::open)
            .method("move:", &Window::move)
            .method("getOrigin", &Window::getOrigin)
            .method("resize:", &Window::resize)
            .method("toggleFullscreen", &Window::toggleFullscreen)
            .method("restore", &Window::restore)
            .method("getMinsize", &Window::getMinsize)
            .method("setMinsize:", &Window::setMinsize)
            .method("getMaxsize", &Window::getMaxsize)
            .method("setMaxsize:", &Window::setMaxsize)
            .method("getSize", &Window::getSize)
            .method("minimize", &Window::minimize)
            .method("maximize", &Window::maximize)
            .method("isMaximized", &Window::isMaximized)
            .method("openColorSelectDialog:", &Window::openColorSelectDialog)
            .method("openFontSelectDialog:", &Window::openFontSelectDialog)
            .operation("availableFonts",
                       [](BridgeObject& self, const Args&, CallContext&) -> Value {
                           // Both font operations answer what start built: the names as an array,
                           // and their JSON text.
                           return static_cast<Window&>(self).availableFonts;
                       })
            .operation("availableFontsStrList",
                       [](BridgeObject& self, const Args&, CallContext&) -> Value {
                           return static_cast<Window&>(self).availableFontsStrList;
                       });
        return c;
    }();
    return cls;
}

// ---- arguments ------------------------------------------------------------------------------

Value Window::optionsFrom(const std::string& jsonText) {
    // Parses without exceptions. Malformed text, or a non-object such as "[1]", gives an empty
    // object, so every option then reads as 0.
    Value parsed = Value::parse(jsonText, nullptr, false);
    return !parsed.is_discarded() && parsed.is_object() ? parsed : Value::object();
}

// A missing key, null, array or object reads as 0, and true reads as 1. Text goes through strtod,
// so "12px" gives 12 and "abc" gives 0. Infinities and NaN also become 0.
double Window::numberOption(const Value& options, const std::string& key) {
    if (!options.is_object() || !options.contains(key)) return 0;
    const Value& value = options[key];
    double number = 0;
    if (value.is_number())
        number = value.get<double>();
    else if (value.is_boolean())
        number = value.get<bool>() ? 1 : 0;
    else if (value.is_string())
        number = std::strtod(value.get_ref<const std::string&>().c_str(), nullptr);
    return std::isfinite(number) ? number : 0;
}

// ---- geometry -------------------------------------------------------------------------------

platform::PlatformWindow* Window::mainWindow() const {
    // Minimise, restore, fullscreen and maximise act on the host's main window. Origin, move,
    // resize and the size limits act on the window holding this page.
    return host_ ? host_->mainWindow() : nullptr;
}

platform::PlatformWindow* Window::pageWindow() const {
    return host_ ? host_->window() : nullptr;
}

// An empty or missing url passes nullopt. The new controller replaces any earlier one in
// windowController_ and is shown.
void Window::open(const std::string& jsonText) {
    guarded("open", [&] {
        if (!host_) return;
        const Value options = optionsFrom(jsonText);
        std::optional<std::string> url;
        if (options.contains("url") && options["url"].is_string() &&
            !options["url"].get_ref<const std::string&>().empty())
            url = options["url"].get<std::string>();
        windowController_ = host_->openWindow(url);
        if (windowController_) windowController_->showWindow();
    });
}

void Window::minimize() {
    guarded("minimize", [&] {
        if (auto* window = mainWindow()) window->miniaturize();
    });
}

void Window::restore() {
    guarded("restore", [&] {
        if (auto* window = mainWindow()) window->deminiaturize();
    });
}

void Window::toggleFullscreen() {
    guarded("toggleFullscreen", [&] {
        if (auto* window = mainWindow()) window->toggleFullScreen();
    });
}

void Window::maximize() {
    guarded("maximize", [&] {
        auto* window = mainWindow();
        const auto visible = host_ ? host_->screenVisibleFrame() : std::nullopt;
        // Nothing happens without a main window or a visible screen frame.
        if (window && visible) window->setFrame(*visible, true);
    });
}

bool Window::isMaximized() {
    // The four frame values are compared exactly with the screen's visible frame.
    return guarded("isMaximized", false, [&] {
        const auto* window = mainWindow();
        const Rect frame = window ? window->frame() : Rect{};
        const Rect visible = (host_ ? host_->screenVisibleFrame() : std::nullopt).value_or(Rect{});
        return frame.x == visible.x && frame.y == visible.y && frame.width == visible.width &&
               frame.height == visible.height;
    });
}

std::string Window::getOrigin() {
    // Without a page window the frame is an empty Rect, so the answer is the point (0, 0).
    return guarded("getOrigin", pointText(0, 0), [&] {
        const auto* window = pageWindow();
        const Rect frame = window ? window->frame() : Rect{};
        return pointText(frame.x, frame.y);
    });
}

void Window::move(const std::string& jsonText) {
    // A missing key reads as 0. For example, {"x":100} moves the window to (100, 0), and its size
    // is kept.
    guarded("move", [&] {
        const Value options = optionsFrom(jsonText);
        auto* window = pageWindow();
        if (!window) return;
        Rect frame = window->frame();
        frame.x = numberOption(options, "x");
        frame.y = numberOption(options, "y");
        window->setFrame(frame, true);
    });
}

void Window::resize(const std::string& jsonText) {
    guarded("resize", [&] {
        const Value options = optionsFrom(jsonText);
        auto* window = pageWindow();
        if (!window) return;
        // The origin is the bottom-left corner, so the top edge moves.
        Rect frame = window->frame();
        // For example, an 800x600 frame at y=100 given {"width":400,"height":300} keeps x and y.
        // Its top edge therefore drops from 700 to 400. A missing key sets that dimension to 0.
        frame.width = numberOption(options, "width");
        frame.height = numberOption(options, "height");
        window->setFrame(frame, true);
    });
}

std::string Window::getMinsize() {
    // No minimum and no window both answer 0 by 0.
    return guarded("getMinsize", sizeText({}), [&] {
        const auto* window = pageWindow();
        return sizeText(window ? window->minSize().value_or(Size{}) : Size{});
    });
}

void Window::setMinsize(const std::string& jsonText) {
    guarded("setMinsize", [&] {
        const Value options = optionsFrom(jsonText);
        if (auto* window = pageWindow())
            window->setMinSize({numberOption(options, "width"), numberOption(options, "height")});
    });
}

std::string Window::getMaxsize() {
    // With no maximum set, both dimensions answer the largest float. With no window, the answer is
    // 0 by 0.
    return guarded("getMaxsize", sizeText({}), [&] {
        const auto* window = pageWindow();
        return sizeText(window ? window->maxSize().value_or(Size{kUnboundedSize, kUnboundedSize})
                               : Size{});
    });
}

void Window::setMaxsize(const std::string& jsonText) {
    guarded("setMaxsize", [&] {
        const Value options = optionsFrom(jsonText);
        if (auto* window = pageWindow())
            window->setMaxSize({numberOption(options, "width"), numberOption(options, "height")});
    });
}

std::string Window::getSize() {
    return guarded("getSize", sizeText({}), [&] {
        const auto* window = pageWindow();
        return sizeText(window ? window->frameSize() : Size{});
    });
}

// ---- drops and menu actions -----------------------------------------------------------------

void Window::dragDropViewFileList(const std::vector<std::string>&) {
    // Drop handling (filtering by the drop settings, the page's drop callback) is not built
    // yet: dropped items are ignored.
}

void Window::onApplicationOpenFiles(const Notification& notification) {
    // Only this notification with an array object is handled. Non-text items are dropped before
    // the paths are passed on.
    if (notification.name != kNotice_Custom_BRIGHTMOOR_ApplicationOpenFiles ||
        !notification.object.is_array())
        return;
    std::vector<std::string> paths;
    for (const auto& item : notification.object)
        if (item.is_string()) paths.push_back(item.get<std::string>());
    dragDropViewFileList(paths);
}

void Window::onMenuItemSendAction(const Notification&) {
    // Menu items carry no page callbacks yet: nothing to deliver.
}

}  // namespace oriole::bridge
