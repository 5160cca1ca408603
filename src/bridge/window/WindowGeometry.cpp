#include "bridge/window/WindowGeometry.h"

#include "bridge/Guarded.h"
#include "bridge/window/Window.h"

#include <limits>
#include <optional>

namespace oriole::bridge {
namespace {

using platform::Rect;
using platform::Size;

// The largest size a window may have when none was set.
constexpr double kUnboundedSize = std::numeric_limits<float>::max();

std::string pointText(double x, double y) {
    return Value{{"x", x}, {"y", y}}.dump();
}

std::string sizeText(Size size) {
    return Value{{"width", size.width}, {"height", size.height}}.dump();
}

Value optionsFrom(const std::string& jsonText) {
    return Window::optionsFrom(jsonText);
}

double numberOption(const Value& options, const std::string& key) {
    return Window::numberOption(options, key);
}

}  // namespace

std::optional<Rect> WindowGeometry::screenVisibleFrame() const {
    return desktop_ ? desktop_->screens().visibleFrame() : std::nullopt;
}

WindowGeometry& WindowGeometry::of(Window& window) {
    return window.geometry();
}

void WindowGeometry::addOperations(BridgeClass& c) {
    c.op("open:", &WindowGeometry::open)
        .op("move:", &WindowGeometry::move)
        .op("getOrigin", &WindowGeometry::getOrigin)
        .op("resize:", &WindowGeometry::resize)
        .op("toggleFullscreen", &WindowGeometry::toggleFullscreen)
        .op("restore", &WindowGeometry::restore)
        .op("getMinsize", &WindowGeometry::getMinsize)
        .op("setMinsize:", &WindowGeometry::setMinsize)
        .op("getMaxsize", &WindowGeometry::getMaxsize)
        .op("setMaxsize:", &WindowGeometry::setMaxsize)
        .op("getSize", &WindowGeometry::getSize)
        .op("minimize", &WindowGeometry::minimize)
        .op("maximize", &WindowGeometry::maximize)
        .op("isMaximized", &WindowGeometry::isMaximized)
        // Take one argument and do nothing.
        .op("openColorSelectDialog:", [](const Value&) {})
        .op("openFontSelectDialog:", [](const Value&) {});
}

platform::PlatformWindow* WindowGeometry::mainWindow() const {
    return host_ ? host_->mainWindow() : nullptr;
}

platform::PlatformWindow* WindowGeometry::pageWindow() const {
    return host_ ? host_->window() : nullptr;
}

void WindowGeometry::open(const std::string& jsonText) {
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

void WindowGeometry::minimize() {
    guarded("minimize", [&] {
        if (auto* window = mainWindow()) window->miniaturize();
    });
}

void WindowGeometry::restore() {
    guarded("restore", [&] {
        if (auto* window = mainWindow()) window->deminiaturize();
    });
}

void WindowGeometry::toggleFullscreen() {
    guarded("toggleFullscreen", [&] {
        if (auto* window = mainWindow()) window->toggleFullScreen();
    });
}

void WindowGeometry::maximize() {
    guarded("maximize", [&] {
        auto* window = mainWindow();
        const auto visible = screenVisibleFrame();
        if (window && visible) window->setFrame(*visible, true);
    });
}

bool WindowGeometry::isMaximized() {
    return guarded("isMaximized", false, [&] {
        const auto* window = mainWindow();
        const Rect frame = window ? window->frame() : Rect{};
        const Rect visible = screenVisibleFrame().value_or(Rect{});
        return frame.x == visible.x && frame.y == visible.y && frame.width == visible.width &&
               frame.height == visible.height;
    });
}

std::string WindowGeometry::getOrigin() {
    return guarded("getOrigin", pointText(0, 0), [&] {
        const auto* window = pageWindow();
        const Rect frame = window ? window->frame() : Rect{};
        return pointText(frame.x, frame.y);
    });
}

void WindowGeometry::move(const std::string& jsonText) {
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

void WindowGeometry::resize(const std::string& jsonText) {
    guarded("resize", [&] {
        const Value options = optionsFrom(jsonText);
        auto* window = pageWindow();
        if (!window) return;
        // The origin is the bottom-left corner, so the top edge moves.
        Rect frame = window->frame();
        frame.width = numberOption(options, "width");
        frame.height = numberOption(options, "height");
        window->setFrame(frame, true);
    });
}

std::string WindowGeometry::getMinsize() {
    return guarded("getMinsize", sizeText({}), [&] {
        const auto* window = pageWindow();
        return sizeText(window ? window->minSize().value_or(Size{}) : Size{});
    });
}

void WindowGeometry::setMinsize(const std::string& jsonText) {
    guarded("setMinsize", [&] {
        const Value options = optionsFrom(jsonText);
        if (auto* window = pageWindow())
            window->setMinSize({numberOption(options, "width"), numberOption(options, "height")});
    });
}

std::string WindowGeometry::getMaxsize() {
    return guarded("getMaxsize", sizeText({}), [&] {
        const auto* window = pageWindow();
        return sizeText(window ? window->maxSize().value_or(Size{kUnboundedSize, kUnboundedSize})
                               : Size{});
    });
}

void WindowGeometry::setMaxsize(const std::string& jsonText) {
    guarded("setMaxsize", [&] {
        const Value options = optionsFrom(jsonText);
        if (auto* window = pageWindow())
            window->setMaxSize({numberOption(options, "width"), numberOption(options, "height")});
    });
}

std::string WindowGeometry::getSize() {
    return guarded("getSize", sizeText({}), [&] {
        const auto* window = pageWindow();
        return sizeText(window ? window->frameSize() : Size{});
    });
}

}  // namespace oriole::bridge
