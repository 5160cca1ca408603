#include "platform/gtk/ContentView.h"

#include "platform/gtk/WebEngine.h"

#include "core/AppContext.h"
#include "core/Utils.h"
#include "core/config/AppScheme.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "core/script/JSEventHelper.h"
#include "platform/gtk/Dialogs.h"
#include "platform/gtk/KeptScriptFunction.h"
#include "platform/gtk/WindowController.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace oriole::gtk {
namespace {

// Transparent page areas show the control-highlight colour. GTK themes name no colour for a
// highlighted control; the closest they name is the background that controls are drawn on,
// "theme_bg_color" (a light grey in the default theme), so that is the one used.
GdkRGBA highlightColour(GtkWidget* widget) {
    GdkRGBA colour{0.91, 0.91, 0.91, 1.0};
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    GdkRGBA themed;
    if (gtk_style_context_lookup_color(style, "theme_bg_color", &themed)) colour = themed;
    return colour;
}

}  // namespace

ContentView::ContentView(const AppContext& context, WebKitWebView* related)
    : context_(context), box_(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)), webView_(related) {
    gtk_box_pack_end(GTK_BOX(box_), webView_.widget(), TRUE, TRUE, 0);
    scriptTarget_ = std::make_shared<WebViewScriptTarget>(webView_.view());
    awakeFromNib();
}

ContentView::~ContentView() {
    if (releaseIdle_) g_source_remove(releaseIdle_);
    requestedWindow_.reset();
    delegate_.reset();
}

platform::PlatformWindow* ContentView::window() {
    return controller_;
}

platform::PlatformWindow* ContentView::mainWindow() {
    return WindowController::mainController();
}

std::shared_ptr<ScriptFunction> ContentView::keptFunction(std::uint64_t id) {
    return std::make_shared<KeptScriptFunction>(webView_.view(), id);
}

GtkWindow* ContentView::toplevel() const {
    GtkWidget* top = gtk_widget_get_toplevel(box_);
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void ContentView::awakeFromNib() {
    WebKitWebView* view = webView_.view();
    GObjectPtr<WebKitSettings> settingsRef(webkit_settings_new());
    WebKitSettings* settings = settingsRef.get();
    try {
        webkit_settings_set_enable_html5_local_storage(settings, TRUE);
        webkit_settings_set_enable_html5_database(settings, TRUE);
        bool developerExtras = false;
        try {
            developerExtras = context_.utils->getEnableDeveloperDebug();
        } catch (const std::exception&) {
            developerExtras = false;
        }
        webkit_settings_set_enable_developer_extras(settings, developerExtras);
        webkit_settings_set_enable_webgl(settings, TRUE);
        webkit_settings_set_enable_page_cache(settings, TRUE);
        webkit_settings_set_enable_javascript(settings, TRUE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
        webkit_settings_set_auto_load_images(settings, TRUE);
        // The page is the application's own, loaded from its bundle: its frames and requests
        // reach the bundle's other files as one origin.
        webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
        webkit_settings_set_allow_universal_access_from_file_urls(settings, TRUE);
        useStandardUserAgent(settings);
        // The other preferences asked for (application cache and its quotas, Java, plug-ins,
        // smart insert and delete, off-screen updates, animated images, autosave) have no
        // setting in this engine; docs/linux.md lists them and why.
    } catch (const std::exception& e) {
        log::error("system big error = {}", e.what());
    }
    webkit_web_view_set_settings(view, settings);

    GdkRGBA background = highlightColour(box_);
    webkit_web_view_set_background_color(view, &background);

    if (auto* bridge = WebEngine::pageBridge()) delegate_ = bridge->attach(*this);
    connectDelegateSignals();
}

void ContentView::useStandardUserAgent(WebKitSettings* settings) {
    // WebKitGTK's standard text already ends in "Safari/<version>"; its application details
    // would append a second one.
    webkit_settings_set_user_agent(settings, nullptr);
    const char* standard = webkit_settings_get_user_agent(settings);
    if (!standard || !std::strstr(standard, " Safari/"))
        webkit_settings_set_user_agent_with_application_details(settings, "Safari", nullptr);
}

// ---- page delegate duties ------------------------------------------------------------------

namespace {

// Context-menu entries a page never offers: link and image hand-offs, new windows, history and
// loading controls (the stock actions of the engine's default menu).
constexpr std::array kRemovedContextActions = {
    WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
    WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
    WEBKIT_CONTEXT_MENU_ACTION_STOP,
    WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
};

// The page's alert, confirm, prompt and leave-page questions run through the shell's dialog
// layer, titled with the application's name. The engine waits for the answer, so the page
// does too.
gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
    auto* view = static_cast<ContentView*>(self);
    GtkWidget* top = gtk_widget_get_toplevel(view->widget());
    GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    try {
        AlertRequest request;
        request.title = view->context().utils->getAppName();
        const char* message = webkit_script_dialog_get_message(dialog);
        request.message = shownMessage(message ? message : "");
        switch (webkit_script_dialog_get_dialog_type(dialog)) {
            case WEBKIT_SCRIPT_DIALOG_ALERT:
                request.buttons = {"OK"};
                runAlert(parent, request);
                break;
            case WEBKIT_SCRIPT_DIALOG_CONFIRM:
                request.kind = "confirm";
                request.buttons = {"Yes", "No"};
                webkit_script_dialog_confirm_set_confirmed(dialog, runAlert(parent, request) == 0);
                break;
            case WEBKIT_SCRIPT_DIALOG_PROMPT: {
                request.kind = "prompt";
                request.buttons = {"OK", "Cancel"};
                const char* initial = webkit_script_dialog_prompt_get_default_text(dialog);
                // Not answered, the page's prompt() gives null.
                if (auto text = runPrompt(parent, request, initial ? initial : ""))
                    webkit_script_dialog_prompt_set_text(dialog, text->c_str());
                break;
            }
            case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
                request.kind = "leave";
                request.buttons = {"Leave", "Stay"};
                webkit_script_dialog_confirm_set_confirmed(dialog, runAlert(parent, request) == 0);
                break;
        }
    } catch (const std::exception& e) {
        log::error("script dialog failed: {}", e.what());
    }
    return TRUE;  // answered here: the engine shows no dialog of its own
}

gboolean onRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer self) {
    auto* view = static_cast<ContentView*>(self);
    GtkWindow* parent = GTK_WINDOW(gtk_widget_get_toplevel(view->widget()));
    // The request is answered when the user is; a request dropped unanswered counts as
    // cancelled by the engine.
    auto kept = std::make_shared<GObjectPtr<WebKitFileChooserRequest>>(retain(request));
    // One file, even when the input allows several.
    startFileChooser(parent, GTK_FILE_CHOOSER_ACTION_OPEN, "Open", false,
                     [kept](std::vector<std::string> paths) {
                         WebKitFileChooserRequest* answered = kept->get();
                         if (paths.empty()) return webkit_file_chooser_request_cancel(answered);
                         std::vector<const char*> files;
                         for (const auto& p : paths) files.push_back(p.c_str());
                         files.push_back(nullptr);
                         webkit_file_chooser_request_select_files(answered, files.data());
                     });
    return TRUE;
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                       gpointer) {
    GListPtr items(g_list_copy(webkit_context_menu_get_items(menu)));
    for (GList* l = items.get(); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        const auto action = webkit_context_menu_item_get_stock_action(item);
        if (std::find(kRemovedContextActions.begin(), kRemovedContextActions.end(), action) !=
            kRemovedContextActions.end())
            webkit_context_menu_remove(menu, item);
    }
    return FALSE;
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // A script's window.open gets a shell window (the "create" signal); a link or form that
    // targets a new window goes to the user's browser.
    if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER)
        return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // No other program can open the app scheme's pages: they get a shell window too.
    GCharPtr scheme(uri ? g_uri_parse_scheme(uri) : nullptr);
    if (scheme && g_ascii_strcasecmp(scheme.get(), kAppScheme) == 0) return FALSE;
    GErrorPtr error;
    if (uri && !g_app_info_launch_default_for_uri(uri, nullptr, GErrorOut(error)))
        log::error("cannot open {}: {}", uri, error ? error->message : "unknown error");
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

void ContentView::connectDelegateSignals() {
    WebKitWebView* view = webView_.view();
    connections_.push_back(connectSignal(view, "script-dialog", G_CALLBACK(onScriptDialog), this));
    connections_.push_back(
        connectSignal(view, "run-file-chooser", G_CALLBACK(onRunFileChooser), this));
    connections_.push_back(connectSignal(view, "context-menu", G_CALLBACK(onContextMenu), this));
    connections_.push_back(connectSignal(view, "decide-policy", G_CALLBACK(onDecidePolicy), this));
    connections_.push_back(connectSignal(
        view, "create",
        G_CALLBACK(+[](WebKitWebView* source, WebKitNavigationAction* action,
                       gpointer self) -> GtkWidget* {
            auto* content = static_cast<ContentView*>(self);
            try {
                const char* uri =
                    webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                content->keepRequestedWindow(
                    WindowController::initWithRequest(content->context_, uri ? uri : "", source));
                return GTK_WIDGET(content->requestedWindow_->webView());
            } catch (const std::exception& e) {
                log::error("cannot open a window: {}", e.what());
                return nullptr;
            }
        }),
        this));
}

void ContentView::keepRequestedWindow(std::unique_ptr<WindowController> window) {
    closedRequest_ = nullptr;  // a release still due was for the window replaced now
    requestedWindow_ = std::move(window);
    // Closed by its page, it goes for good, as a browser's window does.
    requestedWindow_->onClosedByPage = [this, closed = requestedWindow_.get()] {
        releaseRequestedWindow(closed);
    };
}

void ContentView::releaseRequestedWindow(WindowController* closed) {
    // Not inside the closing view's own signal: on the next idle, when the window is still the
    // one kept (a later request may have replaced it meanwhile).
    closedRequest_ = closed;
    if (releaseIdle_) return;
    releaseIdle_ = g_idle_add(
        +[](gpointer self) -> gboolean {
            auto* content = static_cast<ContentView*>(self);
            content->releaseIdle_ = 0;
            if (content->requestedWindow_.get() == content->closedRequest_)
                content->requestedWindow_.reset();
            content->closedRequest_ = nullptr;
            return G_SOURCE_REMOVE;
        },
        this);
}

void ContentView::setMenuBar(GtkWidget* menuBar) {
    if (menuBar_) gtk_container_remove(GTK_CONTAINER(box_), menuBar_);
    menuBar_ = menuBar;
    if (menuBar_) gtk_box_pack_start(GTK_BOX(box_), menuBar_, FALSE, FALSE, 0);
}

void ContentView::resizeWebView(GtkWindow*, bool fullScreen) {
    // The box lays the web view out under the menu bar at the window's size; a full-screen
    // window gives the page the whole height.
    if (menuBar_) gtk_widget_set_visible(menuBar_, !fullScreen);
    JSEventHelper::triggerEvent("orientationchange", scriptTarget_);
}

}  // namespace oriole::gtk
