#include "platform/gtk/WindowController.h"

#include "core/AppContext.h"
#include "core/Utils.h"
#include "core/config/Bundle.h"
#include "core/runtime/Log.h"
#include "core/store/DefaultsStore.h"
#include "platform/gtk/WebEngine.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace oriole::gtk {
namespace {

using platform::Rect;
using platform::Size;
using platform::WindowButton;

constexpr const char* kFrameKeyPrefix = "WindowFrame ";

WindowController* g_mainController = nullptr;

// X11 keeps window coordinates and sizes in 16 bits.
constexpr double kMaxCoordinate = 32767;
// How long a geometry request may stay unconfirmed before reads show the window as it is.
constexpr gint64 kPendingGeometryMicros = 1000 * 1000;

// Frame autosave names held by live controllers: a name belongs to one window at a time.
std::map<std::string, const WindowController*>& autosaveOwners() {
    static std::map<std::string, const WindowController*> owners;
    return owners;
}

// A script-supplied coordinate as a whole number X11 can carry; anything not finite is 0.
int windowCoordinate(double value, double lowest) {
    if (!std::isfinite(value)) return 0;
    return int(std::lround(std::clamp(value, lowest, kMaxCoordinate)));
}

std::function<void()>& windowDidClose() {
    static std::function<void()> hook;
    return hook;
}

gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
    auto* controller = static_cast<WindowController*>(self);
    try {
        if (!(controller->styleMask() & platform::kStyleClosable)) return TRUE;
        if (controller->onShouldClose && !controller->onShouldClose()) return TRUE;
        controller->closeWindow();
    } catch (const std::exception& e) {
        log::error("window close failed: {}", e.what());
    }
    return TRUE;  // the window and its page stay alive for reopening
}

}  // namespace

void WindowController::setWindowDidClose(std::function<void()> hook) {
    windowDidClose() = std::move(hook);
}

void WindowController::closeWindow() {
    gtk_widget_hide(GTK_WIDGET(window_));
    if (onWillClose) onWillClose();
    if (auto& hook = windowDidClose()) hook();
}

void WindowController::pageDidClose() {
    // The main page stays with its window whatever it asks, as it does when the window closes.
    if (this == g_mainController) return;
    log::info("a page closed its window: {}", url_);
    if (gtk_widget_get_visible(GTK_WIDGET(window_))) closeWindow();
    if (onClosedByPage) onClosedByPage();
}

WindowController* WindowController::mainController() {
    return g_mainController;
}

void WindowController::setMainController(WindowController* controller) {
    g_mainController = controller;
}

std::unique_ptr<WindowController> WindowController::initWithURL(const AppContext& context,
                                                                const std::string& text) {
    std::unique_ptr<WindowController> controller(
        new WindowController(context, resolveURL(*context.bundle, text), nullptr));
    controller->setFrameAutosaveName("OrioleWindow");
    log::info("BrightmoorAPP##url = {}", controller->url_);
    return controller;
}

std::unique_ptr<WindowController> WindowController::initWithSpecURL(const AppContext& context,
                                                                    const std::string& url) {
    std::unique_ptr<WindowController> controller(new WindowController(context, url, nullptr));
    controller->setFrameAutosaveName("OrioleWindow");
    log::info("BrightmoorAPP##url = {}", controller->url_);
    return controller;
}

std::unique_ptr<WindowController> WindowController::initWithRequest(const AppContext& context,
                                                                    const std::string& url,
                                                                    WebKitWebView* related) {
    std::unique_ptr<WindowController> controller(new WindowController(context, url, related));
    controller->setFrameAutosaveName("OrioleWindow");
    controller->connections_.push_back(connectSignal(
        controller->webView(), "ready-to-show", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
            static_cast<WindowController*>(self)->showWindow();
        }),
        controller.get()));
    log::info("BrightmoorAPP##url = {}", controller->url_);
    return controller;
}

std::string WindowController::resolveURL(const Bundle& bundle, const std::string& text) {
    if (g_uri_peek_scheme(text.c_str())) return text;  // already absolute
    // The text is a URL reference relative to the resources folder: "a%20b.html" names the file
    // "a b.html", and a query or fragment stays URL syntax.
    const std::string base = bundle.resourcesDir().string() + "/";
    GCharPtr baseUri(g_filename_to_uri(base.c_str(), nullptr, nullptr));
    if (baseUri) {
        GCharPtr resolved(
            g_uri_resolve_relative(baseUri.get(), text.c_str(), G_URI_FLAGS_ENCODED, nullptr));
        if (resolved) return resolved.get();
    }
    // Not URL syntax (a space, say): the text is a path, made into a URL as it stands.
    const std::string path = !text.empty() && text[0] == '/' ? text : base + text;
    const auto split = path.find_first_of("?#");
    GErrorPtr error;
    GCharPtr uri(g_filename_to_uri(path.substr(0, split).c_str(), nullptr, GErrorOut(error)));
    if (!uri) {
        log::error("cannot make a URL of {}: {}", path, error ? error->message : "unknown");
        return "";
    }
    return std::string(uri.get()) + (split == std::string::npos ? "" : path.substr(split));
}

WindowController::WindowController(const AppContext& context, std::string url,
                                   WebKitWebView* related)
    : context_(context), url_(std::move(url)) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    if (GApplication* app = g_application_get_default(); app && GTK_IS_APPLICATION(app))
        gtk_application_add_window(GTK_APPLICATION(app), window_);

    const std::string appName = context_.utils->getAppName();
    gtk_window_set_title(window_, appName.c_str());
    gtk_window_set_default_size(window_, 1024, 720);

    headerBar_ = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(headerBar_), TRUE);
    gtk_header_bar_set_title(GTK_HEADER_BAR(headerBar_), appName.c_str());
    gtk_window_set_titlebar(window_, headerBar_);
    applyDecorationLayout();
    gtk_widget_show_all(headerBar_);  // measurable before the window is first shown

    contentView_ = std::make_unique<ContentView>(context_, related);
    contentView_->setController(this);
    gtk_container_add(GTK_CONTAINER(window_), contentView_->widget());

    connections_.push_back(connectSignal(window_, "delete-event", G_CALLBACK(onDeleteEvent), this));
    connections_.push_back(
        connectSignal(webView(), "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                          try {
                              static_cast<WindowController*>(self)->pageDidClose();
                          } catch (const std::exception& e) {
                              log::error("window close failed: {}", e.what());
                          }
                      }),
                      this));
    // The client-side border is known only once the window has a surface.
    connections_.push_back(
        connectSignal(window_, "map", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                          static_cast<WindowController*>(self)->applyGeometryHints();
                      }),
                      this));
    connections_.push_back(
        connectSignal(window_, "configure-event",
                      G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                          auto* controller = static_cast<WindowController*>(self);
                          controller->configured();
                          controller->saveFrame();
                          return FALSE;
                      }),
                      this));
    connections_.push_back(connectSignal(
        window_, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle* area, gpointer self) {
            auto* controller = static_cast<WindowController*>(self);
            // Allocations also come without a size change; only a new size is
            // a resize the page hears about.
            if (area->width == controller->allocatedWidth_ &&
                area->height == controller->allocatedHeight_)
                return;
            controller->allocatedWidth_ = area->width;
            controller->allocatedHeight_ = area->height;
            try {
                controller->contentView_->windowResized(controller->window_,
                                                        controller->fullScreen_);
            } catch (const std::exception& e) {
                log::error("resize handling failed: {}", e.what());
            }
        }),
        this));
    // The page area's own allocation is the one the content aspect ratio is about.
    connections_.push_back(
        connectSignal(GTK_WIDGET(webView()), "size-allocate",
                      G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer self) {
                          static_cast<WindowController*>(self)->keepContentAspect();
                      }),
                      this));
    connections_.push_back(connectSignal(
        window_, "window-state-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer self) -> gboolean {
            auto* controller = static_cast<WindowController*>(self);
            const bool full = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
            if (full != controller->fullScreen_) {
                controller->fullScreen_ = full;
                if (full)
                    controller->styleMask_ |= platform::kStyleFullScreen;
                else
                    controller->styleMask_ &= ~platform::kStyleFullScreen;
                controller->contentView_->windowResized(controller->window_, full);
            }
            return FALSE;
        }),
        this));
    if (!related) windowDidLoad();  // the engine loads a related view's request itself
}

WindowController::~WindowController() {
    if (g_mainController == this) g_mainController = nullptr;
    if (auto it = autosaveOwners().find(autosaveName_);
        it != autosaveOwners().end() && it->second == this)
        autosaveOwners().erase(it);
    if (saveTimer_) g_source_remove(saveTimer_);
    if (aspectIdle_) g_source_remove(aspectIdle_);
    connections_.clear();  // no handler may reach this controller while it is destroyed
    gtk_widget_destroy(GTK_WIDGET(window_));
}

void WindowController::windowDidLoad() {
    if (!url_.empty()) WebEngine::loadWhenReady(webView(), url_);
    contentView_->resizeWebView(window_, fullScreen_);
}

void WindowController::showWindow() {
    gtk_widget_show_all(GTK_WIDGET(window_));
    if (!(styleMask_ & platform::kStyleTitled)) gtk_widget_hide(headerBar_);
    gtk_window_present(window_);
}

void WindowController::miniaturize() {
    gtk_window_iconify(window_);
}

void WindowController::deminiaturize() {
    gtk_window_deiconify(window_);
}

void WindowController::toggleFullScreen() {
    if (fullScreen_)
        gtk_window_unfullscreen(window_);
    else
        gtk_window_fullscreen(window_);
}

void WindowController::setAccelGroup(GtkAccelGroup* group) {
    gtk_window_add_accel_group(window_, group);
}

// ---- style ---------------------------------------------------------------------------------

void WindowController::setStyleMask(unsigned long mask) {
    const unsigned long previous = styleMask_;
    styleMask_ = mask;
    if ((previous ^ mask) & platform::kStyleTitled) {
        gtk_widget_set_visible(headerBar_, (mask & platform::kStyleTitled) != 0);
        applyGeometryHints();
    }
    if ((previous ^ mask) & platform::kStyleResizable) applyGeometryHints();
    if ((previous ^ mask) & platform::kStyleFullScreen) {
        if (mask & platform::kStyleFullScreen)
            gtk_window_fullscreen(window_);
        else
            gtk_window_unfullscreen(window_);
    }
}

bool WindowController::isButtonHidden(WindowButton button) const {
    const auto index = static_cast<std::size_t>(button);
    return index < buttonHidden_.size() && buttonHidden_[index];
}

void WindowController::setButtonHidden(WindowButton button, bool hidden) {
    const auto index = static_cast<std::size_t>(button);
    if (index >= buttonHidden_.size()) return;
    buttonHidden_[index] = hidden;
    applyDecorationLayout();
}

void WindowController::applyDecorationLayout() {
    // Only the close, minimize and maximize (zoom) buttons exist in a GTK title bar; the other
    // standard buttons keep their hidden state for callers but draw nothing.
    std::string layout = ":";
    auto add = [&](WindowButton button, const char* name) {
        if (isButtonHidden(button)) return;
        if (layout.size() > 1) layout += ",";
        layout += name;
    };
    add(WindowButton::Miniaturize, "minimize");
    add(WindowButton::Zoom, "maximize");
    add(WindowButton::Close, "close");
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(headerBar_), layout.c_str());
}

void WindowController::setContentAspectRatio(Size ratio) {
    if (ratio.width > 0 && ratio.height > 0)
        aspect_ = ratio;
    else
        aspect_.reset();
    keepContentAspect();
}

// The ratio is the page area's, so it cannot be a geometry hint (hints bound the whole window,
// and GTK sets the base size of a client-side decorated window itself): after each new size,
// the window's height is set so that the web view has the ratio at its width.
void WindowController::keepContentAspect() {
    if (!aspect_ || fullScreen_) return;
    GtkWidget* page = GTK_WIDGET(webView());
    const int pageWidth = gtk_widget_get_allocated_width(page);
    const int pageHeight = gtk_widget_get_allocated_height(page);
    if (pageWidth <= 1 || pageHeight <= 1) return;
    const int wanted = static_cast<int>(std::lround(pageWidth * aspect_->height / aspect_->width));
    if (std::abs(wanted - pageHeight) <= 1) return;
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    // The window already has the size asked for last and the page is still off (limits, or a
    // page area that cannot take that height): asking again would loop.
    if (std::pair(width, height) == aspectRequest_) return;
    height += wanted - pageHeight;
    if (height <= 0) return;
    aspectRequest_ = {width, height};
    // Not from inside the allocation that showed the mismatch: GTK drops a resize asked for
    // while it lays the window out.
    if (aspectIdle_) g_source_remove(aspectIdle_);
    aspectIdle_ = g_idle_add(
        +[](gpointer self) -> gboolean {
            auto* controller = static_cast<WindowController*>(self);
            controller->aspectIdle_ = 0;
            gtk_window_resize(controller->window_, controller->aspectRequest_.first,
                              controller->aspectRequest_.second);
            return G_SOURCE_REMOVE;
        },
        this);
}

// ---- geometry ------------------------------------------------------------------------------

int WindowController::primaryScreenHeight() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return 0;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return 0;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    return geometry.y + geometry.height;
}

std::optional<Rect> WindowController::screenVisibleFrame() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return Rect{double(area.x), double(primaryScreenHeight() - (area.y + area.height)),
                double(area.width), double(area.height)};
}

int WindowController::headerBarHeight(bool evenIfHidden) const {
    if (!evenIfHidden && (!(styleMask_ & platform::kStyleTitled) || fullScreen_)) return 0;
    if (gtk_widget_get_visible(headerBar_) && gtk_widget_get_allocated_height(headerBar_) > 1)
        return gtk_widget_get_allocated_height(headerBar_);
    int natural = 0, unused = 0;
    gtk_widget_get_preferred_height(headerBar_, &unused, &natural);
    return natural;
}

double WindowController::titleBarHeight() const {
    // Everything above the page in a titled window: the header bar and the menu bar.
    int header = headerBarHeight(true), menu = 0, unused = 0;
    if (GtkWidget* bar = contentView_->menuBar()) {
        if (gtk_widget_get_visible(bar) && gtk_widget_get_allocated_height(bar) > 1)
            menu = gtk_widget_get_allocated_height(bar);
        else
            gtk_widget_get_preferred_height(bar, &unused, &menu);
    }
    return header + menu;
}

void WindowController::geometry(int& x, int& y, int& width, int& height) const {
    if (pending_ && g_get_monotonic_time() < pending_->until) {
        x = pending_->x, y = pending_->y, width = pending_->width, height = pending_->height;
        return;
    }
    gtk_window_get_position(window_, &x, &y);
    gtk_window_get_size(window_, &width, &height);
}

void WindowController::configured() {
    if (!pending_) return;
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window_, &x, &y);
    gtk_window_get_size(window_, &width, &height);
    if ((x == pending_->x && y == pending_->y && width == pending_->width &&
         height == pending_->height) ||
        g_get_monotonic_time() >= pending_->until)
        pending_.reset();
}

Rect WindowController::frame() const {
    int x = 0, y = 0, width = 0, height = 0;
    geometry(x, y, width, height);
    // GTK sizes a window with a client-side title bar without it; the frame includes it.
    height += headerBarHeight(false);
    return Rect{double(x), double(primaryScreenHeight() - (y + height)), double(width),
                double(height)};
}

platform::Size WindowController::frameSize() const {
    // The size is known here; the position asks the X server.
    int width = 0, height = 0;
    if (pending_ && g_get_monotonic_time() < pending_->until)
        width = pending_->width, height = pending_->height;
    else
        gtk_window_get_size(window_, &width, &height);
    return {double(width), double(height + headerBarHeight(false))};
}

void WindowController::setFrame(Rect frame, bool display) {
    const int width = windowCoordinate(frame.width, 1);
    const int height = windowCoordinate(frame.height, 1);
    const int x = windowCoordinate(frame.x, -kMaxCoordinate);
    const int y = windowCoordinate(
        primaryScreenHeight() - double(windowCoordinate(frame.y, -kMaxCoordinate)) - height,
        -kMaxCoordinate);
    const int gtkHeight = std::max(1, height - headerBarHeight(false));
    gtk_window_move(window_, x, y);
    gtk_window_resize(window_, width, gtkHeight);
    // The window system applies this later; until then reads answer what was asked.
    if (gtk_widget_get_mapped(GTK_WIDGET(window_)))
        pending_ = PendingGeometry{x, y, width, gtkHeight,
                                   g_get_monotonic_time() + kPendingGeometryMicros};
    if (!(styleMask_ & platform::kStyleResizable)) applyGeometryHints(width, gtkHeight);
    if (display) gtk_widget_queue_draw(GTK_WIDGET(window_));
}

void WindowController::setMinSize(Size size) {
    minSize_ = size;
    applyGeometryHints();
}

void WindowController::setMaxSize(Size size) {
    maxSize_ = size;
    applyGeometryHints();
}

void WindowController::applyGeometryHints() {
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    applyGeometryHints(width, height);
}

// Geometry hints bound the whole toplevel surface: title bar and the client-side border included.
// `width` and `height` are GTK's window size (without either).
void WindowController::applyGeometryHints(int width, int height) {
    const int header = headerBarHeight(false);
    int borderWidth = 0, borderHeight = 0;
    if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_))) {
        int gtkWidth = 0, gtkHeight = 0;
        gtk_window_get_size(window_, &gtkWidth, &gtkHeight);
        borderWidth = std::max(0, gdk_window_get_width(surface) - gtkWidth);
        borderHeight = std::max(0, gdk_window_get_height(surface) - gtkHeight - header);
    }
    auto hintWidth = [&](double frameWidth) {
        return windowCoordinate(frameWidth, 0) + borderWidth;
    };
    auto hintHeight = [&](double frameHeight) {
        return windowCoordinate(frameHeight, 0) + borderHeight;
    };
    GdkGeometry hints{};
    int mask = 0;
    if (!(styleMask_ & platform::kStyleResizable)) {
        // A window the user may not resize keeps its present frame as both bounds.
        hints.min_width = hints.max_width = hintWidth(width);
        hints.min_height = hints.max_height = hintHeight(height + header);
        mask |= GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
    } else {
        if (minSize_) {
            hints.min_width = hintWidth(minSize_->width);
            hints.min_height = hintHeight(minSize_->height);
            mask |= GDK_HINT_MIN_SIZE;
        }
        if (maxSize_) {
            hints.max_width = hintWidth(maxSize_->width);
            hints.max_height = hintHeight(maxSize_->height);
            mask |= GDK_HINT_MAX_SIZE;
        }
    }
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GdkWindowHints(mask));
}

// ---- frame autosave ------------------------------------------------------------------------

void WindowController::setFrameAutosaveName(const std::string& name) {
    if (name.empty()) {
        if (!autosaveName_.empty()) autosaveOwners().erase(autosaveName_);
        autosaveName_.clear();
        return;
    }
    // A name another window holds is not taken: the windows would share one saved frame.
    auto [owner, taken] = autosaveOwners().emplace(name, this);
    if (!taken && owner->second != this) {
        log::info("frame autosave name {} is in use by another window", name);
        return;
    }
    if (!autosaveName_.empty() && autosaveName_ != name) autosaveOwners().erase(autosaveName_);
    autosaveName_ = name;
    auto saved = context_.defaults->get(kFrameKeyPrefix + name);
    if (!saved || !saved->is_object()) return;
    try {
        Rect rect{saved->at("x").get<double>(), saved->at("y").get<double>(),
                  saved->at("width").get<double>(), saved->at("height").get<double>()};
        if (rect.width >= 1 && rect.height >= 1) setFrame(rect, false);
    } catch (const std::exception& e) {
        log::warn("ignoring saved window frame {}: {}", name, e.what());
    }
}

void WindowController::saveFrame() {
    if (autosaveName_.empty() || saveTimer_) return;
    saveTimer_ = g_timeout_add(
        250,
        +[](gpointer self) -> gboolean {
            auto* controller = static_cast<WindowController*>(self);
            controller->saveTimer_ = 0;
            if (!gtk_widget_get_visible(GTK_WIDGET(controller->window_))) return G_SOURCE_REMOVE;
            const Rect rect = controller->frame();
            DefaultsStore& defaults = *controller->context_.defaults;
            defaults.set(
                kFrameKeyPrefix + controller->autosaveName_,
                {{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}});
            defaults.synchronize();
            return G_SOURCE_REMOVE;
        },
        this);
}

}  // namespace oriole::gtk
