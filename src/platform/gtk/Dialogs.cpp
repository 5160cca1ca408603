#include "platform/gtk/Dialogs.h"

#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>

namespace oriole::gtk {
namespace {

using nlohmann::json;

// Scripted answers for tests: read once, consumed in order.
std::optional<json> nextScriptedAnswer() {
    static std::optional<json> answers = []() -> std::optional<json> {
        const char* file = g_getenv("ORIOLE_TEST_DIALOGS");
        if (!file || !*file) return std::nullopt;
        std::ifstream in(file);
        json parsed = json::parse(in, nullptr, false);
        return parsed.is_array() ? std::optional<json>(parsed) : std::optional<json>(json::array());
    }();
    static std::size_t next = 0;
    if (!answers) return std::nullopt;
    if (next >= answers->size()) return json{{"cancel", true}};
    return (*answers)[next++];
}

bool scripted() {
    return g_getenv("ORIOLE_TEST_DIALOGS") != nullptr;
}

void logDialog(const json& description) {
    log::info("dialog: {}", description.dump());
}

// Answers a scripted dialog as soon as it is on screen.
void answerWhenMapped(GtkDialog* dialog, int response) {
    g_signal_connect(dialog, "map", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                         const int r = GPOINTER_TO_INT(data);
                         g_idle_add(
                             +[](gpointer d) -> gboolean {
                                 auto* pair = static_cast<std::pair<GtkDialog*, int>*>(d);
                                 gtk_dialog_response(pair->first, pair->second);
                                 delete pair;
                                 return G_SOURCE_REMOVE;
                             },
                             new std::pair<GtkDialog*, int>(GTK_DIALOG(widget), r));
                     }),
                     GINT_TO_POINTER(response));
}

GtkMessageType messageType(AlertStyle style) {
    switch (style) {
        case AlertStyle::Informational:
            return GTK_MESSAGE_INFO;
        case AlertStyle::Critical:
            return GTK_MESSAGE_ERROR;
        case AlertStyle::Warning:
            break;
    }
    return GTK_MESSAGE_WARNING;
}

}  // namespace

int runAlert(GtkWindow* parent, const AlertRequest& request) {
    GtkWidget* widget = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, messageType(request.style),
                                               GTK_BUTTONS_NONE, "%s", request.message.c_str());
    GtkDialog* dialog = GTK_DIALOG(widget);
    if (!request.informative.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s",
                                                 request.informative.c_str());
    if (!request.title.empty()) gtk_window_set_title(GTK_WINDOW(widget), request.title.c_str());
    for (std::size_t i = 0; i < request.buttons.size(); ++i)
        gtk_dialog_add_button(dialog, request.buttons[i].c_str(), static_cast<int>(i));
    if (!request.buttons.empty()) gtk_dialog_set_default_response(dialog, 0);

    if (scripted()) {
        logDialog({{"kind", request.kind},
                   {"title", request.title},
                   {"message", request.message},
                   {"buttons", request.buttons}});
        const json answer = nextScriptedAnswer().value_or(json{{"cancel", true}});
        int response = GTK_RESPONSE_DELETE_EVENT;
        if (answer.is_object() && answer.contains("button"))
            for (std::size_t i = 0; i < request.buttons.size(); ++i)
                if (answer["button"] == request.buttons[i]) response = static_cast<int>(i);
        answerWhenMapped(dialog, response);
    }
    const int response = gtk_dialog_run(dialog);
    gtk_widget_destroy(widget);
    return response >= 0 && response < static_cast<int>(request.buttons.size()) ? response : -1;
}

std::vector<std::string> runFileChooser(GtkWindow* parent, GtkFileChooserAction action,
                                        const std::string& title, bool multiple) {
    GtkWidget* widget = gtk_file_chooser_dialog_new(
        title.c_str(), parent, action, "_Cancel", GTK_RESPONSE_CANCEL,
        action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(widget);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (scripted()) {
        logDialog({{"kind", "open"}, {"title", title}, {"multiple", multiple}});
        const json answer = nextScriptedAnswer().value_or(json{{"cancel", true}});
        int response = GTK_RESPONSE_CANCEL;
        if (answer.is_object() && answer.contains("files") && answer["files"].is_array()) {
            for (const auto& file : answer["files"])
                if (file.is_string())
                    gtk_file_chooser_select_filename(chooser, file.get<std::string>().c_str());
            response = GTK_RESPONSE_ACCEPT;
        }
        answerWhenMapped(GTK_DIALOG(widget), response);
    }
    std::vector<std::string> paths;
    if (gtk_dialog_run(GTK_DIALOG(widget)) == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(chooser);
        for (GSList* l = files; l; l = l->next)
            paths.push_back(takeString(static_cast<gchar*>(l->data)));
        g_slist_free(files);
    }
    gtk_widget_destroy(widget);
    return paths;
}

}  // namespace oriole::gtk
