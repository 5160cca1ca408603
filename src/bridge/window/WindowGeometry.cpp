/*
 * Moves, sizes and shows the app's windows for the page. Minimise, restore, full screen, maximise
 * and isMaximized act on the host's main window; move, resize, origin and the size getters and
 * setters act on the page's own window. Every operation does nothing, or answers a zero value,
 * when the host, the window or the desktop's screen information is missing. Getters answer JSON
 * text built by pointText and sizeText. open keeps the controller of the window it last opened in
 * windowController_.
 */
#include "bridge/window/WindowGeometry.h"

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

}  // namespace

// Nullopt without a desktop, so maximize then does nothing and isMaximized compares against an
// all-zero rectangle.
std::optional<Rect> WindowGeometry::screenVisibleFrame() const {
    return desktop_ ? desktop_->screens().visibleFrame() : std::nullopt;
}

WindowGeometry& WindowGeometry::of(Window& window) {
    return window.geometry();
}

void WindowGeometry::addOperations(BridgeClass& c) {
    // What goes wrong inside one of them is logged; getters answer their empty value.
    c.op("open:", &WindowGeometry::open)
        .onFailureNoAnswer("open")
        .doc("Opens another window showing a page.")
        .option("url", "string",
                "an absolute URL, or a page path taken from the app's resources; absent: an empty "
                "window");
    // Each numeric option of move, resize and the size setters is registered with 0 as its
    // default.
    c.op("move:", &WindowGeometry::move)
        .onFailureNoAnswer("move")
        .doc("Moves the page's window to a new origin, keeping its size.")
        .option("x", "number", "the frame's left edge, in points", 0)
        .option("y", "number", "the frame's bottom edge, in points from the screen's bottom", 0);
    // Each getter's failure answer is the JSON text of a zero value, so a failure still returns
    // text of the usual shape.
    c.op("getOrigin", &WindowGeometry::getOrigin)
        .onFailure(pointText(0, 0))
        .doc("Answers the page window's origin as the JSON text of { x, y }.");
    c.op("resize:", &WindowGeometry::resize)
        .onFailureNoAnswer("resize")
        .doc("Resizes the page's window, keeping its bottom-left corner in place.")
        .option("width", "number", "the frame's width, in points", 0)
        .option("height", "number", "the frame's height, in points", 0);
    c.op("toggleFullscreen", &WindowGeometry::toggleFullscreen)
        .onFailureNoAnswer()
        .doc("Switches the app's main window into or out of full screen.");
    c.op("restore", &WindowGeometry::restore)
        .onFailureNoAnswer()
        .doc("Brings the app's main window back from the minimised state.");
    c.op("getMinsize", &WindowGeometry::getMinsize)
        .onFailure(sizeText({}))
        .doc("Answers the page window's minimum size as the JSON text of { width, height }.");
    c.op("setMinsize:", &WindowGeometry::setMinsize)
        .onFailureNoAnswer("setMinsize")
        .doc("Sets the page window's minimum size.")
        .option("width", "number", "the smallest width, in points", 0)
        .option("height", "number", "the smallest height, in points", 0);
    c.op("getMaxsize", &WindowGeometry::getMaxsize)
        .onFailure(sizeText({}))
        .doc("Answers the page window's maximum size as the JSON text of { width, height }.");
    c.op("setMaxsize:", &WindowGeometry::setMaxsize)
        .onFailureNoAnswer("setMaxsize")
        .doc("Sets the page window's maximum size.")
        .option("width", "number", "the largest width, in points", 0)
        .option("height", "number", "the largest height, in points", 0);
    c.op("getSize", &WindowGeometry::getSize)
        .onFailure(sizeText({}))
        .doc("Answers the page window's frame size as the JSON text of { width, height }.");
    c.op("minimize", &WindowGeometry::minimize)
        .onFailureNoAnswer()
        .doc("Minimises the app's main window.");
    c.op("maximize", &WindowGeometry::maximize)
        .onFailureNoAnswer()
        .doc("Makes the app's main window fill the screen's visible area.");
    c.op("isMaximized", &WindowGeometry::isMaximized)
        .onFailure(false)
        .doc("Answers whether the app's main window exactly fills the screen's visible area.");
    // Take one argument and do nothing.
    c.op("openColorSelectDialog:", [](const Value&) {})
        .doc("Does nothing; kept so that pages calling it keep working.")
        .params({"ignored"});
    c.op("openFontSelectDialog:", [](const Value&) {})
        .doc("Does nothing; kept so that pages calling it keep working.")
        .params({"ignored"});
}

// Used by minimize, restore, toggleFullscreen, maximize and isMaximized; the other operations use
// pageWindow.
platform::PlatformWindow* WindowGeometry::mainWindow() const {
    return host_ ? host_->mainWindow() : nullptr;
}

platform::PlatformWindow* WindowGeometry::pageWindow() const {
    return host_ ? host_->window() : nullptr;
}

// Without a host nothing opens. A missing url is passed on as nullopt, and the result replaces any
// controller kept from an earlier open; a window is shown only when openWindow returned a
// controller.
void WindowGeometry::open(const Options& options) {
    if (!host_) return;
    std::optional<std::string> url;
    if (const auto given = options.path("url")) url = *given;
    windowController_ = host_->openWindow(url);
    if (windowController_) windowController_->showWindow();
}

void WindowGeometry::minimize() {
    if (auto* window = mainWindow()) window->miniaturize();
}

void WindowGeometry::restore() {
    if (auto* window = mainWindow()) window->deminiaturize();
}

void WindowGeometry::toggleFullscreen() {
    if (auto* window = mainWindow()) window->toggleFullScreen();
}

void WindowGeometry::maximize() {
    auto* window = mainWindow();
    const auto visible = screenVisibleFrame();
    // Needs both a window and a visible frame; the frame is set to exactly the visible area, which
    // is what isMaximized then tests for.
    if (window && visible) window->setFrame(*visible, true);
}

bool WindowGeometry::isMaximized() {
    const auto* window = mainWindow();
    const Rect frame = window ? window->frame() : Rect{};
    const Rect visible = screenVisibleFrame().value_or(Rect{});
    // Exact equality of all four fields, with no tolerance, so a frame one point off counts as not
    // maximised.
    return frame.x == visible.x && frame.y == visible.y && frame.width == visible.width &&
           frame.height == visible.height;
}

std::string WindowGeometry::getOrigin() {
    const auto* window = pageWindow();
    const Rect frame = window ? window->frame() : Rect{};
    return pointText(frame.x, frame.y);
}

void WindowGeometry::move(const Options& options) {
    auto* window = pageWindow();
    if (!window) return;
    // Only the origin changes; the current width and height are kept from the frame.
    Rect frame = window->frame();
    frame.x = options.number("x");
    frame.y = options.number("y");
    window->setFrame(frame, true);
}

void WindowGeometry::resize(const Options& options) {
    auto* window = pageWindow();
    if (!window) return;
    // The origin is the bottom-left corner, so the top edge moves.
    Rect frame = window->frame();
    frame.width = options.number("width");
    frame.height = options.number("height");
    window->setFrame(frame, true);
}

std::string WindowGeometry::getMinsize() {
    const auto* window = pageWindow();
    // A window with no minimum set answers 0 by 0, as does a missing page window.
    return sizeText(window ? window->minSize().value_or(Size{}) : Size{});
}

void WindowGeometry::setMinsize(const Options& options) {
    if (auto* window = pageWindow())
        window->setMinSize({options.number("width"), options.number("height")});
}

std::string WindowGeometry::getMaxsize() {
    const auto* window = pageWindow();
    // An unset maximum answers float's maximum for both sides, while a missing page window answers
    // 0 by 0.
    return sizeText(window ? window->maxSize().value_or(Size{kUnboundedSize, kUnboundedSize})
                           : Size{});
}

void WindowGeometry::setMaxsize(const Options& options) {
    if (auto* window = pageWindow())
        window->setMaxSize({options.number("width"), options.number("height")});
}

std::string WindowGeometry::getSize() {
    const auto* window = pageWindow();
    // Answers the frame's size, or 0 by 0 without a page window.
    return sizeText(window ? window->frameSize() : Size{});
}

}  // namespace oriole::bridge
