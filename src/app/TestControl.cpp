/*
 * Drives the shell from outside for tests and developer runs. startIfRequested logs a few
 * notifications and reads stdin one line at a time on the main loop through a heap-held Reader.
 * Each line goes to runCommand, which acts on the AppDelegate's window, menus or pages and answers
 * with an "oriole-test:" JSON line, either at once, from an async callback, or from a timer once
 * the window system has settled. windowState gathers the window, header bar, web view and whole
 * menu tree into the JSON most commands answer with. screenshotWhenLoaded works apart from this:
 * it waits for the first finished page load and two painted frames, then saves the window's screen
 * area as a PNG and quits.
 */
#include "app/TestControl.h"

#include "app/AppDelegate.h"
#include "bridge/BridgeProbe.h"
#include "bridge/BridgeServer.h"
#include "bridge/WebViewDelegate.h"
#include "core/agent/AgentHelperProtocol.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "core/runtime/NotificationCenter.h"
#include "platform/gtk/MainMenu.h"
#include "platform/gtk/WindowController.h"

#include <gio/gunixinputstream.h>

#include <cstdio>
#include <sstream>
#include <vector>

namespace oriole::testcontrol {
namespace {

using nlohmann::json;

// The fixed prefix lets a reader pick answers out of other stdout output, and the flush makes each
// line reach a pipe as soon as it is written.
void answer(const json& value) {
    std::printf("oriole-test: %s\n", value.dump().c_str());
    std::fflush(stdout);
}

// Recurses into submenus, so the whole tree comes back as nested arrays; a null menu gives an
// empty array, not null.
json menuState(platform::Menu* menu) {
    json items = json::array();
    if (!menu) return items;
    for (auto* item : menu->items()) {
        json entry = {{"tag", item->tag()}, {"title", item->title()}, {"hidden", item->isHidden()}};
        if (auto* sub = item->submenu()) {
            entry["items"] = menuState(sub);
            entry["submenuTitle"] = sub->title();
        }
        // Script-made items: their key equivalent as given and as the accelerator it became.
        entry["key"] = item->keyEquivalent();
        entry["mask"] = item->keyEquivalentModifierMask();
        entry["enabled"] = item->isEnabled();
        entry["separator"] = item->isSeparator();
        // Only GTK-backed items have an accelerator string, so other items carry no "accel" field.
        if (auto* adapter = dynamic_cast<gtk::GtkMenuItemAdapter*>(item))
            entry["accel"] = adapter->accelerator();
        items.push_back(entry);
    }
    return items;
}

// The item a path of titles names from the menu bar down (["Edit", "Copy"]), or nullptr.
gtk::GtkMenuItemAdapter* itemByTitles(platform::Menu* menu, const json& titles) {
    platform::MenuItem* found = nullptr;
    // One title per level: it must match an entry of the current menu, whose submenu becomes the
    // next level. For ["Edit", "Copy"], "Edit" is found in the bar, then "Copy" in Edit's submenu.
    // A non-string title, an unmatched title or a path that goes on past an item without a submenu
    // gives nullptr, and so does an empty list.
    for (const auto& title : titles) {
        if (!menu || !title.is_string()) return nullptr;
        found = nullptr;
        for (auto* item : menu->entries())
            if (item->title() == title.get<std::string>()) {
                found = item;
                break;
            }
        if (!found) return nullptr;
        menu = found->submenu();
    }
    // The final match may not be a GTK item; the cast then gives nullptr, which callers treat as
    // not found.
    return dynamic_cast<gtk::GtkMenuItemAdapter*>(found);
}

json titleButtons(GtkWidget* headerBar) {
    // The buttons GTK actually drew in the title bar, by their style class.
    json found = json::array();
    // A std::function so the C callback can call it again through its address.
    // gtk_container_forall, unlike foreach, also visits internal children, where the header bar
    // keeps its title buttons.
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
        GtkStyleContext* style = gtk_widget_get_style_context(widget);
        for (const char* name : {"close", "minimize", "maximize"})
            if (GTK_IS_BUTTON(widget) && gtk_style_context_has_class(style, name) &&
                gtk_widget_get_visible(widget))
                found.push_back(name);
        if (GTK_IS_CONTAINER(widget))  // forall: the title buttons are internal children
            gtk_container_forall(
                GTK_CONTAINER(widget),
                +[](GtkWidget* child, gpointer fn) {
                    (*static_cast<std::function<void(GtkWidget*)>*>(fn))(child);
                },
                &walk);
    };
    walk(headerBar);
    return found;
}

// The web view's top-left corner on the screen, in X11 root coordinates.
json webViewOrigin(gtk::WindowController* controller) {
    GtkWidget* web = GTK_WIDGET(controller->webView());
    GdkWindow* window = gtk_widget_get_window(web);
    // A web view that is not realized yet has no GdkWindow, and the origin is then JSON null.
    if (!window) return nullptr;
    int x = 0, y = 0;
    // The web view's offset inside its toplevel, added below to the toplevel's origin on the root
    // window.
    gtk_widget_translate_coordinates(web, gtk_widget_get_toplevel(web), 0, 0, &x, &y);
    int rootX = 0, rootY = 0;
    gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(web)), &rootX, &rootY);
    return {rootX + x, rootY + y};
}

json windowState(AppDelegate& delegate) {
    auto* controller = delegate.windowController.get();
    // Without a window controller the whole state is {"window": null}, and no other field is
    // filled.
    if (!controller) return {{"window", nullptr}};
    const platform::Rect frame = controller->frame();
    GtkAllocation web;
    gtk_widget_get_allocation(GTK_WIDGET(controller->webView()), &web);
    int gdkX = 0, gdkY = 0;
    // GTK's own idea of the window position, given beside the controller's frame.
    gtk_window_get_position(controller->window(), &gdkX, &gdkY);
    auto sizeOrNull = [](const std::optional<platform::Size>& s) -> json {
        return s ? json::array({s->width, s->height}) : json(nullptr);
    };
    json hidden = json::object();
    // Each window button kind under its JSON name, true when the controller hides it.
    for (auto [button, name] : {std::pair{platform::WindowButton::Close, "close"},
                                {platform::WindowButton::Miniaturize, "miniaturize"},
                                {platform::WindowButton::Zoom, "zoom"},
                                {platform::WindowButton::Toolbar, "toolbar"},
                                {platform::WindowButton::DocumentIcon, "documentIcon"},
                                {platform::WindowButton::DocumentVersions, "documentVersions"},
                                {platform::WindowButton::FullScreen, "fullScreen"}})
        hidden[name] = controller->isButtonHidden(button);
    // Null when no layout is set on the header bar; it is then reported as an empty string.
    const char* layout =
        gtk_header_bar_get_decoration_layout(GTK_HEADER_BAR(controller->headerBar()));
    return {
        {"frame",
         {{"x", frame.x}, {"y", frame.y}, {"width", frame.width}, {"height", frame.height}}},
        {"gdkPosition", {gdkX, gdkY}},
        {"webViewOrigin", webViewOrigin(controller)},
        {"webView", {{"width", web.width}, {"height", web.height}}},
        {"titleBarHeight", controller->titleBarHeight()},
        {"styleMask", controller->styleMask()},
        {"hasShadow", controller->hasShadow()},
        {"buttonHidden", hidden},
        {"decorationLayout", layout ? layout : ""},
        {"titleButtons", titleButtons(controller->headerBar())},
        {"headerBarVisible", gtk_widget_get_visible(controller->headerBar()) != 0},
        {"minSize", sizeOrNull(controller->minSize())},
        {"maxSize", sizeOrNull(controller->maxSize())},
        {"aspect", sizeOrNull(controller->contentAspectRatio())},
        {"visible", gtk_widget_get_visible(GTK_WIDGET(controller->window())) != 0},
        {"urgent", gtk_window_get_urgency_hint(controller->window()) != 0},
        {"active", gtk_window_is_active(controller->window()) != 0},
        {"url", controller->url()},
        {"serverCookie", delegate.serverAccessCookie()},
        {"menu", menuState(delegate.mainMenu)},
    };
}

// Answers after the window system has had time to apply a geometry request.
void answerStateLater(AppDelegate& delegate, guint delayMs) {
    // The delegate travels to the timer as a raw pointer, so it has to outlive the delay, as it
    // does when it outlives the main loop.
    g_timeout_add(
        delayMs,
        +[](gpointer d) -> gboolean {
            answer(windowState(*static_cast<AppDelegate*>(d)));
            return G_SOURCE_REMOVE;
        },
        &delegate);
}

void evaluate(AppDelegate& delegate, const std::string& script) {
    // With no window the error is answered at once; otherwise the answer comes later from the
    // script callback.
    if (!delegate.windowController) return answer({{"error", "no window"}});
    webkit_web_view_evaluate_javascript(
        delegate.windowController->webView(), script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer) {
            GErrorPtr error;
            GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(
                WEBKIT_WEB_VIEW(source), result, GErrorOut(error)));
            // A failed evaluation answers the GError's message, or "failed" when there is none.
            if (!value) return answer({{"error", error ? error->message : "failed"}});
            GCharPtr text(jsc_value_to_json(value.get(), 0));
            // The script's value goes through JavaScriptCore's JSON text and is parsed back, so it
            // nests in the answer as JSON and not as a quoted string; no text gives null.
            answer({{"result", text ? json::parse(text.get(), nullptr, false) : json(nullptr)}});
        },
        nullptr);
}

// Calls the function the page kept with oriole.probe.keep, from outside any page call.
json callKept(gtk::WindowController& controller, bridge::BridgeServer& pages) {
    // The main web view's page id picks the bridge delegate. No delegate, or no "probe" member
    // that is a BridgeProbe, answers a null result.
    const auto page = webkit_web_view_get_page_id(controller.webView());
    auto* delegate = pages.delegateForPage(page);
    auto probe = delegate
                     ? std::dynamic_pointer_cast<bridge::BridgeProbe>(delegate->member("probe"))
                     : nullptr;
    return {{"result", probe ? probe->callKept() : json(nullptr)}};
}

void runCommand(AppDelegate& delegate, bridge::BridgeServer& pages, const std::string& line) {
    // The first word picks the command and the rest of the line holds its arguments; numbers that
    // do not parse stay 0. Commands that need a window ("resize", "move", "key", "close",
    // "callkept") fall through to the unknown-command error when there is none.
    std::istringstream in(line);
    std::string command;
    in >> command;
    auto* controller = delegate.windowController.get();
    if (command == "state") return answer(windowState(delegate));
    if (command == "resize" && controller) {
        int w = 0, h = 0;
        in >> w >> h;
        gtk_window_resize(controller->window(), w, h);
        // The resize is only a request; the state is answered 400 ms later, once the window system
        // has had a chance to apply it.
        return answerStateLater(delegate, 400);
    }
    if (command == "move" && controller) {
        int x = 0, y = 0;
        in >> x >> y;
        gtk_window_move(controller->window(), x, y);
        return answerStateLater(delegate, 400);
    }
    if (command == "eval") {
        std::string script;
        std::getline(in, script);
        return evaluate(delegate, script);
    }
    if (command == "menu") {
        int tag = 0;
        in >> tag;
        // As the user chooses the item found by the tag.
        if (auto* item = dynamic_cast<gtk::GtkMenuItemAdapter*>(delegate.getMenuItemByTag(tag)))
            delegate.performMenuAction(*item);
        // The state is answered after 200 ms whether or not the tag found an item.
        return answerStateLater(delegate, 200);
    }
    if (command == "choose") {
        // As the user chooses the item a JSON list of titles names: choose ["Fuzz","Item"].
        std::string path;
        std::getline(in, path);
        // Text that is not valid JSON does not throw here; "chosen" reports whether the path led
        // to an item.
        auto* item = itemByTitles(delegate.mainMenu, json::parse(path, nullptr, false));
        if (item) delegate.performMenuAction(*item);
        return answer({{"chosen", item != nullptr}});
    }
    if (command == "key" && controller) {
        // Presses a shortcut ("<Control>q") in the main window: the item bound to it through
        // the window's accelerator groups is chosen.
        std::string accelerator;
        in >> accelerator;
        guint key = 0;
        GdkModifierType mods{};
        // An accelerator that does not parse leaves key at 0, which is answered as not activated
        // without asking the groups.
        gtk_accelerator_parse(accelerator.c_str(), &key, &mods);
        const bool activated =
            key != 0 && gtk_accel_groups_activate(G_OBJECT(controller->window()), key, mods);
        return answer({{"activated", activated}});
    }
    if (command == "close" && controller) {
        // As the title bar's close button does; "close opened" closes every other shown
        // window of the application (those its pages opened) the same way.
        std::string which;
        in >> which;
        // Any argument other than "opened", none included, closes the main window.
        if (which != "opened") {
            gtk_window_close(controller->window());
            return answerStateLater(delegate, 200);
        }
        GApplication* app = g_application_get_default();
        std::vector<GtkWindow*> opened;
        // The windows are gathered first and closed afterwards, because closing a window can take
        // it out of the application's window list while that list is being walked.
        for (GList* l = app && GTK_IS_APPLICATION(app)
                            ? gtk_application_get_windows(GTK_APPLICATION(app))
                            : nullptr;
             l; l = l->next)
            if (GTK_WINDOW(l->data) != controller->window() &&
                gtk_widget_get_visible(GTK_WIDGET(l->data)))
                opened.push_back(GTK_WINDOW(l->data));
        for (GtkWindow* window : opened) gtk_window_close(window);
        return answerStateLater(delegate, 200);
    }
    if (command == "menunew") {
        int tag = 0, separator = 0;
        in >> tag >> separator;
        // A non-zero second number asks for a separator. The answer is the full state plus
        // "created".
        auto* item = delegate.createNewMenuItemByTag(tag, separator != 0);
        json state = windowState(delegate);
        state["created"] = item != nullptr;
        return answer(state);
    }
    if (command == "menuaction") {
        // Gives item TAG the run-time action NAME, which logs "menu action NAME from TAG".
        int tag = 0;
        std::string name;
        in >> tag >> name;
        const std::string selector = delegate.createNewSeletor(name);
        // The new action logs its selector and the sender's tag, -1 when there is no sender.
        // "added" reports only addNewClassMethod's result; the item gets the action whenever the
        // tag finds one.
        const bool added = delegate.addNewClassMethod(
            selector, delegate.createNewIMPWithBlcok([selector](platform::MenuItem* sender) {
                log::info("menu action {} from {}", selector, sender ? sender->tag() : -1);
            }),
            "v@:@");
        if (auto* item = delegate.getMenuItemByTag(tag)) item->setAction(selector);
        return answer({{"added", added}});
    }
    if (command == "callkept" && controller) return answer(callKept(*controller, pages));
    if (command == "childenv") {
        // What a child process started now inherits: the exported DODIVODIZUDOV_ variables.
        gchar* out = nullptr;
        // Runs env synchronously and reads its output, so the answer shows the environment a child
        // started now would inherit. A failed spawn answers an empty object.
        const char* argv[] = {"/usr/bin/env", nullptr};
        json variables = json::object();
        if (g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                         nullptr, &out, nullptr, nullptr, nullptr)) {
            GCharPtr text(out);
            std::istringstream lines(text.get());
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("DODIVODIZUDOV_", 0) == 0) {
                    const auto eq = line.find('=');
                    // The name runs up to the first '=' and the value is everything after it.
                    variables[line.substr(0, eq)] = line.substr(eq + 1);
                }
        }
        return answer({{"variables", variables}});
    }
    if (command == "quit") {
        // Answered before quitting, so the reply is already written when the main loop stops.
        answer({{"quitting", true}});
        if (GApplication* app = g_application_get_default()) g_application_quit(app);
        return;
    }
    answer({{"error", "unknown command: " + command}});
}

// Heap state owned by the chain of pending reads, deleted when the stream yields no line.
struct Reader {
    AppDelegate* delegate;
    bridge::BridgeServer* pages;
    GObjectPtr<GDataInputStream> input;
};

void readNextLine(Reader* reader) {
    g_data_input_stream_read_line_async(
        reader->input.get(), G_PRIORITY_DEFAULT, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* reader = static_cast<Reader*>(data);
            GCharPtr line(g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result,
                                                               nullptr, nullptr));
            // A read error also yields null here, since the error is not asked for, and it ends
            // reading the same way.
            if (!line) {  // stdin closed: the test is gone
                delete reader;
                return;
            }
            // An exception from one command becomes an error answer, so a bad line does not stop
            // the reading.
            try {
                runCommand(*reader->delegate, *reader->pages, line.get());
            } catch (const std::exception& e) {
                answer({{"error", e.what()}});
            }
            // The next read is queued only after the command has run, so commands start in line
            // order. Those that answer from a timer or a callback may answer after the next
            // command has begun.
            readNextLine(reader);
        },
        reader);
}

}  // namespace

void startIfRequested(AppDelegate& delegate, NotificationCenter& notifications,
                      bridge::BridgeServer& pages) {
    const char* flag = g_getenv("ORIOLE_TEST_CONTROL");
    // An unset or empty variable, or "0", leaves test control off; any other value turns it on.
    if (!flag || !*flag || g_strcmp0(flag, "0") == 0) return;
    // Notifications the tests wait for are said in the log.
    for (const char* name :
         {kNotice_Custom_BRIGHTMOOR_ApplicationOpenFiles, agent::KLX_NOTICE_XPC_ON_INTERRUPTION,
          agent::KLX_NOTICE_XPC_ON_INVALIDATION})
        notifications.addObserver(name, [](const Notification& n) {
            log::info("test-control: notification {} {}", n.name,
                      n.object.dump(-1, ' ', false, json::error_handler_t::replace));
        });
    // Wraps descriptor 0 without taking it over: FALSE keeps stdin open when the stream is freed.
    GObjectPtr<GInputStream> stdinStream(g_unix_input_stream_new(0, FALSE));
    auto* reader =
        new Reader{&delegate, &pages,
                   GObjectPtr<GDataInputStream>(g_data_input_stream_new(stdinStream.get()))};
    readNextLine(reader);
}

namespace {

// armed limits capture to the first finished load.
struct ScreenshotTarget {
    GtkWindow* window;
    std::string path;
    bool armed = true;
};

gboolean captureAndQuit(gpointer data) {
    auto* target = static_cast<ScreenshotTarget*>(data);
    // The screen holds the final pixels, web content included; the window's own surface does
    // not when the page is composited.
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(target->window));
    GdkRectangle extents{};
    // The frame extents include the window-manager frame; they are used to cut that area out of
    // the root window.
    if (window) gdk_window_get_frame_extents(window, &extents);
    GObjectPtr<GdkPixbuf> shot(window ? gdk_pixbuf_get_from_window(gdk_get_default_root_window(),
                                                                   extents.x, extents.y,
                                                                   extents.width, extents.height)
                                      : nullptr);
    GErrorPtr error;
    // A missing window leaves no GError, and the message then says "no window".
    if (!shot ||
        !gdk_pixbuf_save(shot.get(), target->path.c_str(), "png", GErrorOut(error), nullptr))
        std::fprintf(stderr, "oriole: screenshot failed: %s\n",
                     error ? error->message : "no window");
    // Quits whether or not the capture succeeded.
    if (GApplication* app = g_application_get_default()) g_application_quit(app);
    return G_SOURCE_REMOVE;
}

}  // namespace

void screenshotWhenLoaded(gtk::WindowController& controller, const std::string& path) {
    // Freed by the destroy notify when the handler goes, together with the web view.
    auto* target = new ScreenshotTarget{controller.window(), path};
    g_signal_connect_data(
        controller.webView(), "load-changed",
        G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
            auto* target = static_cast<ScreenshotTarget*>(data);
            // Other load events are ignored, and so is every load after the first finished one.
            if (event != WEBKIT_LOAD_FINISHED || !target->armed) return;
            target->armed = false;
            // Capture once the page has painted two frames, plus a moment for the screen.
            webkit_web_view_call_async_javascript_function(
                view,
                "return new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));",
                -1, nullptr, nullptr, nullptr, nullptr,
                +[](GObject* source, GAsyncResult* result, gpointer data) {
                    // The result is collected only to complete the call; a script failure is
                    // ignored, so the capture still happens.
                    GObjectPtr<JSCValue> done(webkit_web_view_call_async_javascript_function_finish(
                        WEBKIT_WEB_VIEW(source), result, nullptr));
                    // A further 300 ms gives the screen time to show the painted frames.
                    g_timeout_add(300, captureAndQuit, data);
                },
                target);
        }),
        target, +[](gpointer data, GClosure*) { delete static_cast<ScreenshotTarget*>(data); },
        GConnectFlags(0));
}

}  // namespace oriole::testcontrol
