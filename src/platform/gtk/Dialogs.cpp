/*
 * Runs every modal dialog of the shell (alerts, prompts, the print dialog and file choosers) and,
 * when the test variable is set, logs each one as a JSON line and answers it from a scripted list
 * instead of the user. Message dialogs queue their scripted response for the moment they are
 * mapped. File choosers have the answer applied to the widget itself (folder, name, format,
 * selection), and a 20 ms timer sends the response once the chooser shows the awaited items
 * selected, or cancels after 20 seconds. The answer list and its cursor are function statics
 * shared by all dialogs, so answers are consumed in the order dialogs appear, replace alerts
 * included.
 */
#include "platform/gtk/Dialogs.h"

#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>

namespace oriole::gtk {
namespace {

using nlohmann::json;

// Scripted answers for tests: read once, consumed in order.
std::optional<json> nextScriptedAnswer() {
    // Built on the first call only. With the variable unset or empty there is no list, so nothing
    // is scripted from it. With a file that cannot be parsed, or that is not an array, the list is
    // empty, so every dialog is cancelled. Parsing with exceptions off yields a discarded value on
    // bad JSON, which is not an array.
    static std::optional<json> answers = []() -> std::optional<json> {
        const char* file = g_getenv("ORIOLE_TEST_DIALOGS");
        if (!file || !*file) return std::nullopt;
        std::ifstream in(file);
        json parsed = json::parse(in, nullptr, false);
        return parsed.is_array() ? std::optional<json>(parsed) : std::optional<json>(json::array());
    }();
    // The cursor into the list; it only grows, so no answer is handed out twice.
    static std::size_t next = 0;
    if (!answers) return std::nullopt;
    // Once the list runs out, each further dialog is cancelled rather than handed back to the
    // user.
    if (next >= answers->size()) return json{{"cancel", true}};
    return (*answers)[next++];
}

// True when the variable is set at all, even to an empty string. nextScriptedAnswer then gives
// nullopt, and every caller's value_or turns that into a cancel answer.
bool scripted() {
    return g_getenv("ORIOLE_TEST_DIALOGS") != nullptr;
}

void logDialog(const json& description) {
    // Dumped on one line. The replace handler substitutes invalid UTF-8 instead of throwing, since
    // titles and messages may hold any bytes.
    log::info("dialog: {}", description.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Answers a scripted dialog as soon as it is on screen.
void answerWhenMapped(GtkDialog* dialog, int response) {
    // The response travels as the handler's user data. An idle callback sends it, so it arrives
    // after the map handling has returned and the dialog's run loop is going. Each map queues
    // another response.
    g_signal_connect(dialog, "map", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                         const int r = GPOINTER_TO_INT(data);
                         g_idle_add(
                             +[](gpointer d) -> gboolean {
                                 // The heap pair is freed by the idle callback, which runs once
                                 // (G_SOURCE_REMOVE).
                                 auto* pair = static_cast<std::pair<GtkDialog*, int>*>(d);
                                 gtk_dialog_response(pair->first, pair->second);
                                 delete pair;
                                 return G_SOURCE_REMOVE;
                             },
                             new std::pair<GtkDialog*, int>(GTK_DIALOG(widget), r));
                     }),
                     GINT_TO_POINTER(response));
}

// Warning, and any value outside the listed ones, falls through to GTK_MESSAGE_WARNING.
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

// ---- file choosers ------------------------------------------------------------------------

json describeFilter(GtkFileFilter* filter) {
    // A chooser without a current filter gives JSON null.
    if (!filter) return nullptr;
    // (name, [(kind, rule)]): kind 0 is a name pattern, 1 a MIME type.
    GVariantPtr rules(g_variant_ref_sink(gtk_file_filter_to_gvariant(filter)));
    GVariantPtr name(g_variant_get_child_value(rules.get(), 0));
    GVariantPtr list(g_variant_get_child_value(rules.get(), 1));
    json patterns = json::array();
    GVariantIter iter;
    g_variant_iter_init(&iter, list.get());
    guint32 kind = 0;
    const gchar* rule = nullptr;
    // "&s" borrows each string from the variant, so it is copied into the JSON at once. For
    // example, (0, "*.txt") stays "*.txt", and (1, "image/png") becomes "mime:image/png".
    while (g_variant_iter_next(&iter, "(u&s)", &kind, &rule))
        patterns.push_back(kind == 0 ? std::string(rule) : std::string("mime:") + rule);
    return {{"name", g_variant_get_string(name.get(), nullptr)}, {"patterns", patterns}};
}

// OPEN, and any value not listed, is reported as "open".
const char* actionName(GtkFileChooserAction action) {
    switch (action) {
        case GTK_FILE_CHOOSER_ACTION_SAVE:
            return "save";
        case GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER:
            return "select-folder";
        case GTK_FILE_CHOOSER_ACTION_CREATE_FOLDER:
            return "create-folder";
        case GTK_FILE_CHOOSER_ACTION_OPEN:
            break;
    }
    return "open";
}

// Reads column 0 only, and only when it holds strings; a null combo or any other model gives an
// empty list.
std::vector<std::string> comboEntries(GtkComboBox* combo) {
    std::vector<std::string> entries;
    GtkTreeModel* model = combo ? gtk_combo_box_get_model(combo) : nullptr;
    GtkTreeIter iter;
    if (!model || gtk_tree_model_get_n_columns(model) < 1 ||
        gtk_tree_model_get_column_type(model, 0) != G_TYPE_STRING)
        return entries;
    for (bool more = gtk_tree_model_get_iter_first(model, &iter); more;
         more = gtk_tree_model_iter_next(model, &iter)) {
        gchar* text = nullptr;
        // gtk_tree_model_get hands back a newly allocated copy of a string column, which
        // takeString takes over.
        gtk_tree_model_get(model, &iter, 0, &text, -1);
        entries.push_back(takeString(text));
    }
    return entries;
}

// What the chooser shows, read from the widget, plus what the caller adds.
json describeChooser(GtkFileChooser* chooser, GtkComboBox* formats, const json& described) {
    // The caller's members come first, and what is read from the chooser overwrites them; only
    // confirmsReplace keeps the caller's value.
    json description = described.is_object() ? described : json::object();
    const GtkFileChooserAction action = gtk_file_chooser_get_action(chooser);
    const char* title = gtk_window_get_title(GTK_WINDOW(chooser));
    description["action"] = actionName(action);
    description["title"] = title ? title : "";
    description["multiple"] = gtk_file_chooser_get_select_multiple(chooser) != FALSE;
    description["createFolders"] = gtk_file_chooser_get_create_folders(chooser) != FALSE;
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        description["name"] = takeString(gtk_file_chooser_get_current_name(chooser));
        // The chooser asks itself, or the caller's check does (then it says so in `described`).
        if (!description.contains("confirmsReplace"))
            description["confirmsReplace"] =
                gtk_file_chooser_get_do_overwrite_confirmation(chooser) != FALSE;
    }
    description["filter"] = describeFilter(gtk_file_chooser_get_filter(chooser));
    json listed = json::array();
    // g_slist_free frees only the list cells; the filters stay owned by the chooser.
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    for (GSList* l = filters; l; l = l->next)
        listed.push_back(describeFilter(GTK_FILE_FILTER(l->data)));
    g_slist_free(filters);
    description["filters"] = listed;
    if (formats) {
        description["formats"] = comboEntries(formats);
        // The active row's index, or -1 when no row is active.
        description["format"] = gtk_combo_box_get_active(formats);
    }
    return description;
}

// A chooser run through the layer: the widgets, and a scripted answer under way.
struct ChooserRun {
    // The widgets the run answers for. `acceptResponse` is sent for an applied answer; `response`
    // is what the timer finally sends (a cancel unless an answer set otherwise).
    GtkFileChooser* chooser = nullptr;
    GtkComboBox* formats = nullptr;
    int acceptResponse = GTK_RESPONSE_ACCEPT;
    bool scripted = false;
    json described;
    // The answer waits until these items are selected, then confirms.
    std::set<std::string> awaited;
    int response = GTK_RESPONSE_CANCEL;
    // In monotonic microseconds. `source` is the timer's id, 0 when none runs, and `ticks` counts
    // timer ticks so that every 50th can ask for the selection again.
    gint64 deadline = 0;
    guint source = 0;
    unsigned ticks = 0;
};

// Checked every 20 ms by the timer: about 1000 ticks before a chooser that never shows the items
// is cancelled.
constexpr gint64 kSelectionDeadlineUs = 20 * G_USEC_PER_SEC;

bool filterHides(GtkFileChooser* chooser, const std::string& path) {
    GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
    // A chooser without a filter hides nothing, and a directory never counts as hidden.
    if (!filter || g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) return false;
    GCharPtr name(g_path_get_basename(path.c_str()));
    GtkFileFilterInfo info{};
    info.contains =
        static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME);
    info.filename = path.c_str();
    info.display_name = name.get();
    return !gtk_file_filter_filter(filter, &info);
}

// Adds the rows of `files` to the selection of the chooser's file list (a tree view whose model
// has a GFile column): the chooser's own selection by name moves the cursor to each item in
// turn, which leaves only the last one selected.
void selectRows(GtkWidget* widget, const std::set<std::string>& files) {
    // Recurses through containers until it reaches a tree view whose model has a GFile column; of
    // several such columns, the last one wins. Rows are only added to the selection, never
    // removed.
    if (GTK_IS_TREE_VIEW(widget)) {
        GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(widget));
        int fileColumn = -1;
        for (int c = 0; model && c < gtk_tree_model_get_n_columns(model); ++c)
            if (gtk_tree_model_get_column_type(model, c) == G_TYPE_FILE) fileColumn = c;
        if (fileColumn < 0) return;
        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(widget));
        GtkTreeIter iter;
        for (bool more = gtk_tree_model_get_iter_first(model, &iter); more;
             more = gtk_tree_model_iter_next(model, &iter)) {
            GFile* file = nullptr;
            gtk_tree_model_get(model, &iter, fileColumn, &file, -1);
            // gtk_tree_model_get returns the GFile with a reference, which `owned` releases each
            // row.
            GObjectPtr<GFile> owned(file);
            if (owned && files.count(takeString(g_file_get_path(owned.get()))))
                gtk_tree_selection_select_iter(selection, &iter);
        }
        return;
    }
    // gtk_container_forall also visits internal children, which is where the chooser keeps its
    // file list.
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            +[](GtkWidget* child, gpointer data) {
                selectRows(child, *static_cast<const std::set<std::string>*>(data));
            },
            const_cast<std::set<std::string>*>(&files));
}

// Selects the awaited items: the chooser enters their folder (all items of one choice share
// it) and selects them by name once it has loaded.
void selectAwaited(ChooserRun& run) {
    if (run.awaited.empty()) return;
    // The folder comes from the first item in sorted order; no other item's folder is entered.
    GCharPtr folder(g_path_get_dirname(run.awaited.begin()->c_str()));
    gtk_file_chooser_set_current_folder(run.chooser, folder.get());
    for (const auto& file : run.awaited)
        gtk_file_chooser_select_filename(run.chooser, file.c_str());
}

// Applies one scripted answer to the chooser; the response follows once the chooser shows it.
void applyChooserAnswer(ChooserRun& run, const json& answer) {
    // Cleared first, so a previous answer's items and response do not carry over into this one.
    run.awaited.clear();
    run.response = GTK_RESPONSE_CANCEL;
    if (!answer.is_object()) return;
    if (run.formats && answer.contains("format") && answer["format"].is_number_integer()) {
        const auto format = answer["format"].get<std::int64_t>();
        GtkTreeModel* model = gtk_combo_box_get_model(run.formats);
        // A format index applies only when it names an existing row; an out-of-range one is
        // ignored, and the answer goes on.
        if (model && format >= 0 && format < gtk_tree_model_iter_n_children(model, nullptr))
            gtk_combo_box_set_active(run.formats, static_cast<int>(format));
    }
    // Without a non-empty list of string paths, the answer stays a cancel, though a format already
    // chosen remains selected.
    if (!answer.contains("files") || !answer["files"].is_array()) return;
    std::vector<std::string> files;
    for (const auto& file : answer["files"])
        if (file.is_string()) files.push_back(file.get<std::string>());
    if (files.empty()) return;
    // Saving uses only the first path: "/tmp/out/a.pdf" enters /tmp/out and types "a.pdf" as the
    // name. Nothing is awaited, so the timer responds at its first tick.
    if (gtk_file_chooser_get_action(run.chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
        GCharPtr folder(g_path_get_dirname(files[0].c_str()));
        GCharPtr name(g_path_get_basename(files[0].c_str()));
        gtk_file_chooser_set_current_folder(run.chooser, folder.get());
        gtk_file_chooser_set_current_name(run.chooser, name.get());
        run.response = run.acceptResponse;
        return;
    }
    // One hidden item refuses the whole answer: the response stays a cancel and nothing is
    // awaited, so the timer cancels at once.
    for (const auto& file : files) {
        if (filterHides(run.chooser, file)) {
            logDialog({{"kind", "refused"}, {"file", file}});
            return;
        }
    }
    // The timer then waits until these items show selected before sending `acceptResponse`.
    run.awaited.insert(files.begin(), files.end());
    selectAwaited(run);
    run.response = run.acceptResponse;
}

std::set<std::string> selectedFiles(GtkFileChooser* chooser) {
    std::set<std::string> selected;
    // Collected into an ordered set, which std::includes in answerWhenSelected needs.
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* l = files; l; l = l->next)
        selected.insert(takeString(static_cast<gchar*>(l->data)));
    g_slist_free(files);
    return selected;
}

// Whether the scripted answer can be sent: the awaited items are selected, or the deadline
// passed (then the chooser is cancelled).
bool answerWhenSelected(ChooserRun& run) {
    // Nothing awaited (a save, a refusal, a cancel answer): respond at once.
    if (run.awaited.empty()) return true;
    const auto selected = selectedFiles(run.chooser);
    const bool all =
        std::includes(selected.begin(), selected.end(), run.awaited.begin(), run.awaited.end());
    if (all) return true;
    if (g_get_monotonic_time() < run.deadline) {
        // Of several items selected by name the chooser keeps the last: the rest are added in
        // its list. A selection made before the folder had loaded may be lost: it is asked
        // for again now and then.
        if (!selected.empty() && gtk_file_chooser_get_select_multiple(run.chooser))
            selectRows(GTK_WIDGET(run.chooser), run.awaited);
        else if (++run.ticks % 50 == 0)
            selectAwaited(run);
        return false;
    }
    // On timeout, the awaited items, the selected ones and the current folder are logged before
    // cancelling.
    logDialog({{"kind", "unselected"},
               {"files", run.awaited},
               {"selected", selected},
               {"folder", takeString(gtk_file_chooser_get_current_folder(run.chooser))}});
    run.response = GTK_RESPONSE_CANCEL;
    return true;
}

// Sends the scripted response once the answer can be sent.
void respondWhenSelected(ChooserRun& run) {
    // One timer per run: a call while one is pending keeps that timer and its deadline.
    if (run.source) return;
    run.deadline = g_get_monotonic_time() + kSelectionDeadlineUs;
    // The timer holds the run's address, so the run must outlive it; runFileChooserDialog and the
    // ScriptedChooser's destroy function both remove a pending source.
    run.source = g_timeout_add(
        20,
        +[](gpointer data) -> gboolean {
            auto* r = static_cast<ChooserRun*>(data);
            try {
                if (!answerWhenSelected(*r)) return G_SOURCE_CONTINUE;
            } catch (const std::exception& e) {
                log::error("scripted file chooser answer failed: {}", e.what());
                // An exception while checking sends a cancel instead of leaving the chooser up.
                r->response = GTK_RESPONSE_CANCEL;
            }
            // Cleared before responding. The response can lead to a new answer (a refused
            // replacement, a turned-down check), and that answer's respondWhenSelected must be
            // free to start a new timer.
            r->source = 0;
            gtk_dialog_response(GTK_DIALOG(r->chooser), r->response);
            return G_SOURCE_REMOVE;
        },
        &run);
}

// A chooser started without waiting, answered by the script once it is on screen.
struct ScriptedChooser {
    // `answer` is drawn when the dialog is created and applied once it is mapped.
    ChooserRun run;
    json answer;
};

// Applies a scripted answer to a chooser on screen and responds once it shows the answer's
// items selected; an answer that cannot be applied cancels.
void answerChooser(ChooserRun& run, const json& answer) {
    try {
        // Any exception while applying leaves the run as a cancel; the timer still responds.
        applyChooserAnswer(run, answer);
    } catch (const std::exception& e) {
        log::error("scripted file chooser answer failed: {}", e.what());
        run.awaited.clear();
        run.response = GTK_RESPONSE_CANCEL;
    }
    respondWhenSelected(run);
}

// Returning SELECT_AGAIN keeps the chooser up without accepting the name.
GtkFileChooserConfirmation confirmReplace(GtkFileChooser* chooser, gpointer data) {
    auto* run = static_cast<ChooserRun*>(data);
    try {
        // askReplace runs an alert, so a scripted run consumes an answer for the replace alert
        // before this chooser's next one.
        const std::string path = takeString(gtk_file_chooser_get_filename(chooser));
        if (askReplace(GTK_WINDOW(chooser), path))
            return GTK_FILE_CHOOSER_CONFIRMATION_ACCEPT_FILENAME;
        // Not replaced: the chooser stays up; a scripted one takes its next answer.
        if (run->scripted)
            answerChooser(*run, nextScriptedAnswer().value_or(json{{"cancel", true}}));
    } catch (const std::exception& e) {
        // An error also keeps the chooser up, through the SELECT_AGAIN below.
        log::error("replace confirmation failed: {}", e.what());
    }
    return GTK_FILE_CHOOSER_CONFIRMATION_SELECT_AGAIN;
}

}  // namespace

// Cancel is button 0 and so the default; only index 1, "Replace", gives true. Closing the alert
// gives -1, which is false.
bool askReplace(GtkWindow* parent, const std::string& path) {
    AlertRequest request;
    request.kind = "replace";
    request.message = "A file named \u201c" + takeString(g_path_get_basename(path.c_str())) +
                      "\u201d already exists. Do you want to replace it?";
    request.informative = "The file already exists in \u201c" +
                          takeString(g_path_get_dirname(path.c_str())) +
                          "\u201d. Replacing it will overwrite its contents.";
    request.buttons = {"Cancel", "Replace"};
    return runAlert(parent, request) == 1;
}

namespace {

// The one message dialog behind alerts and prompts; with `entry`, a text entry under the
// message holds `*entry` at first and the chosen text after.
int runMessageDialog(GtkWindow* parent, const AlertRequest& request, std::string* entry) {
    // No stock buttons, so the only responses are the buttons' indices or GTK's negative ones.
    GtkWidget* widget = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, messageType(request.style),
                                               GTK_BUTTONS_NONE, "%s", request.message.c_str());
    GtkDialog* dialog = GTK_DIALOG(widget);
    if (!request.informative.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s",
                                                 request.informative.c_str());
    if (!request.title.empty()) gtk_window_set_title(GTK_WINDOW(widget), request.title.c_str());
    // Each button's response id is its index, which is what the caller gets back.
    for (std::size_t i = 0; i < request.buttons.size(); ++i)
        gtk_dialog_add_button(dialog, request.buttons[i].c_str(), static_cast<int>(i));
    // The first button is the default, so Enter, or activating the entry, chooses it.
    if (!request.buttons.empty()) gtk_dialog_set_default_response(dialog, 0);
    GtkEntry* field = nullptr;
    if (entry) {
        field = GTK_ENTRY(gtk_entry_new());
        gtk_entry_set_text(field, entry->c_str());
        gtk_entry_set_activates_default(field, TRUE);
        GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget));
        // Packed at the end of the message area, below the message texts.
        gtk_box_pack_end(GTK_BOX(area), GTK_WIDGET(field), FALSE, FALSE, 0);
        gtk_widget_show(GTK_WIDGET(field));
    }

    if (scripted()) {
        // update() lets the caller's `described` members overwrite kind, title, message and
        // buttons in the log line.
        json description = {{"kind", request.kind},
                            {"title", request.title},
                            {"message", request.message},
                            {"buttons", request.buttons}};
        if (!request.informative.empty()) description["informative"] = request.informative;
        if (request.described.is_object()) description.update(request.described);
        if (entry) description["text"] = *entry;
        logDialog(description);
        const json answer = nextScriptedAnswer().value_or(json{{"cancel", true}});
        // The default is DELETE_EVENT: an answer that names no button, or an unknown one, closes
        // the dialog, and the caller gets -1. If a label repeats, the last matching index wins.
        int response = GTK_RESPONSE_DELETE_EVENT;
        if (answer.is_object() && answer.contains("button"))
            for (std::size_t i = 0; i < request.buttons.size(); ++i)
                if (answer["button"] == request.buttons[i]) response = static_cast<int>(i);
        // The text is typed before the dialog runs, so the entry's read-back after the response
        // returns it.
        if (field && answer.is_object() && answer.contains("text") && answer["text"].is_string())
            gtk_entry_set_text(field, answer["text"].get_ref<const std::string&>().c_str());
        answerWhenMapped(dialog, response);
    }
    const int response = gtk_dialog_run(dialog);
    // Read back whatever the response; runPrompt discards it unless the first button was chosen.
    if (field) *entry = gtk_entry_get_text(field);
    gtk_widget_destroy(widget);
    // Any response outside the button indices, such as DELETE_EVENT (-4), is reported as -1.
    return response >= 0 && response < static_cast<int>(request.buttons.size()) ? response : -1;
}

}  // namespace

std::string shownMessage(const std::string& message) {
    // Counts characters, not bytes. With the 4096 limit, a 5000-character text keeps its first
    // 4096 characters plus "…", 4097 in all.
    if (g_utf8_strlen(message.c_str(), -1) <= kMaxShownMessage) return message;
    const char* end = g_utf8_offset_to_pointer(message.c_str(), kMaxShownMessage);
    return std::string(message.c_str(), end) + "\u2026";
}

GtkPrintSettings* pdfFileSettings(const std::string& path) {
    GtkPrintSettings* settings = gtk_print_settings_new();
    // GTK names its file printer in the user's language.
    gtk_print_settings_set_printer(settings, g_dgettext("gtk30", "Print to File"));
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    // A path that cannot be turned into a URI leaves the output URI unset.
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (uri) gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
    return settings;
}

bool runPrintDialog(GtkWindow* parent, WebKitPrintOperation* operation) {
    // Unscripted, WebKit's own dialog decides.
    if (!scripted())
        return webkit_print_operation_run_dialog(operation, parent) ==
               WEBKIT_PRINT_OPERATION_RESPONSE_PRINT;
    logDialog({{"kind", "print"}, {"buttons", {"Cancel", "Print"}}});
    const json answer = nextScriptedAnswer().value_or(json{{"cancel", true}});
    // value() gives null for a missing member, and null is not "Print"; so anything but button
    // "Print" with a string "file" returns false without printing.
    if (!answer.is_object() || answer.value("button", json()) != "Print" ||
        !answer.value("file", json()).is_string())
        return false;
    GObjectPtr<GtkPrintSettings> settings(
        pdfFileSettings(answer["file"].get_ref<const std::string&>()));
    webkit_print_operation_set_print_settings(operation, settings.get());
    // Printing proceeds asynchronously; true comes back before it ends.
    webkit_print_operation_print(operation);
    return true;
}

int runAlert(GtkWindow* parent, const AlertRequest& request) {
    return runMessageDialog(parent, request, nullptr);
}

std::optional<std::string> runPrompt(GtkWindow* parent, const AlertRequest& request,
                                     const std::string& text) {
    std::string entered = text;
    // Only button 0 (the default, or the entry activated) yields the text; any other button, or
    // closing, gives none.
    if (runMessageDialog(parent, request, &entered) != 0) return std::nullopt;
    return entered;
}

int runFileChooserDialog(GtkFileChooser* chooser, GtkComboBox* formats, int acceptResponse,
                         const json& described, const std::function<bool()>& check) {
    // The run lives on this stack frame for the whole nested loop, which is why its address can go
    // to the signal handlers and the timer.
    ChooserRun run;
    run.chooser = chooser;
    run.formats = formats;
    run.acceptResponse = acceptResponse;
    run.scripted = scripted();
    std::vector<SignalConnection> connections;
    // Connected only if the chooser asks for overwrite confirmation when this is called, so the
    // caller sets that beforehand.
    if (gtk_file_chooser_get_do_overwrite_confirmation(chooser))
        connections.push_back(
            connectSignal(chooser, "confirm-overwrite", G_CALLBACK(confirmReplace), &run));
    if (run.scripted) {
        run.described = described;
        connections.push_back(connectSignal(
            chooser, "notify::filter", G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer) {
                try {
                    log::info("dialog filter: {}",
                              describeFilter(gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(object)))
                                  .dump());
                } catch (const std::exception& e) {
                    log::error("dialog filter: {}", e.what());
                }
            }),
            nullptr));
        // Once the chooser is on screen (its folder set), it is logged and answered.
        connections.push_back(connectSignal(
            chooser, "map", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                auto* r = static_cast<ChooserRun*>(data);
                try {
                    logDialog(describeChooser(r->chooser, r->formats, r->described));
                } catch (const std::exception& e) {
                    log::error("scripted file chooser: {}", e.what());
                }
                answerChooser(*r, nextScriptedAnswer().value_or(json{{"cancel", true}}));
            }),
            &run));
    }
    int response = gtk_dialog_run(GTK_DIALOG(chooser));
    // A confirmed choice the check turns down leaves the chooser up for another one; a check
    // that fails cancels.
    const auto stands = [&] {
        try {
            return check();
        } catch (const std::exception& e) {
            log::error("file chooser check failed: {}", e.what());
            response = GTK_RESPONSE_CANCEL;
            return true;
        }
    };
    // An accepted choice the check turns down runs the chooser again; a scripted one first gets
    // its next answer. A check that throws ends the loop as a cancel.
    while (response == acceptResponse && check && !stands()) {
        if (run.scripted) answerChooser(run, nextScriptedAnswer().value_or(json{{"cancel", true}}));
        response = gtk_dialog_run(GTK_DIALOG(chooser));
    }
    // A timer still pending would point at `run` on this frame after return, so it is removed.
    if (run.source) g_source_remove(run.source);
    return response;
}

void startFileChooser(GtkWindow* parent, GtkFileChooserAction action, const std::string& title,
                      bool multiple, FileChooserDone done) {
    // The accept button answers GTK_RESPONSE_ACCEPT, the same value as the run's default
    // `acceptResponse` and the one the response handler turns into paths.
    GtkWidget* widget = gtk_file_chooser_dialog_new(
        title.c_str(), parent, action, "_Cancel", GTK_RESPONSE_CANCEL,
        action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(widget);
    gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(widget), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (scripted()) {
        logDialog({{"kind", "open"}, {"title", title}, {"multiple", multiple}});
        // The run lives as long as the dialog; once the chooser is on screen it selects the
        // answer's items and confirms when the chooser shows them selected, as a panel does.
        auto* run = new ScriptedChooser;
        run->answer = nextScriptedAnswer().value_or(json{{"cancel", true}});
        run->run.chooser = chooser;
        run->run.scripted = true;
        // The destroy function runs when the widget is finalized, removing a pending timer before
        // freeing the run it points at.
        g_object_set_data_full(
            G_OBJECT(widget), "oriole-scripted-chooser", run, +[](gpointer data) {
                auto* r = static_cast<ScriptedChooser*>(data);
                if (r->run.source) g_source_remove(r->run.source);
                delete r;
            });
        g_signal_connect(widget, "map", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                             auto* r = static_cast<ScriptedChooser*>(data);
                             answerChooser(r->run, r->answer);
                         }),
                         run);
    }
    // The handler owns `done` until the dialog goes; a dialog destroyed unanswered (its
    // window closed) never calls it.
    g_signal_connect_data(
        widget, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer data) {
            std::vector<std::string> paths;
            // Only ACCEPT yields paths; cancel, closing or any other response hands `done` an
            // empty list.
            if (response == GTK_RESPONSE_ACCEPT) {
                GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                for (GSList* l = files; l; l = l->next)
                    paths.push_back(takeString(static_cast<gchar*>(l->data)));
                g_slist_free(files);
            }
            // An exception from `done` is logged, and the dialog is destroyed anyway.
            try {
                (*static_cast<FileChooserDone*>(data))(std::move(paths));
            } catch (const std::exception& e) {
                log::error("file chooser answer failed: {}", e.what());
            }
            // Destroying the dialog drops the handler, and the closure's notify then deletes the
            // stored FileChooserDone.
            gtk_widget_destroy(GTK_WIDGET(dialog));
        }),
        new FileChooserDone(std::move(done)),
        +[](gpointer data, GClosure*) { delete static_cast<FileChooserDone*>(data); },
        static_cast<GConnectFlags>(0));
    // Shown and left; the response handler does the rest.
    gtk_widget_show(widget);
}

}  // namespace oriole::gtk
