/*
 * Provides the platform's open and save panels and its alert helpers on GTK file chooser dialogs.
 * GtkFilePanel creates its dialog when constructed. Setters either apply at once to the widget or
 * are recorded in fields for later. runModal adds the buttons, builds a JSON description and runs
 * the chooser through runFileChooserDialog, which for save panels consults settleSaveName before
 * an answer is accepted. The dialog is destroyed after the run, so a panel runs at most once and
 * later setters that touch the widget do nothing. patternsFor turns extension lists into
 * case-insensitive glob patterns for the filters, and the alert functions fill an AlertRequest for
 * runAlert.
 */
#include "platform/gtk/GtkPanels.h"

#include "core/files/SaveName.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "platform/gtk/Dialogs.h"
#include "platform/gtk/GtkRecentDocuments.h"
#include "platform/gtk/WindowController.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <exception>

namespace oriole::gtk {
namespace {

// The response of an open panel that takes files and folders: GTK's own accept response
// would open a selected folder instead of answering it.
constexpr int kChooseAnyResponse = 1;

// A parent that is null or is not a WindowController yields null, and the dialog then has no
// parent window.
GtkWindow* gtkWindowOf(platform::PlatformWindow* window) {
    auto* controller = dynamic_cast<WindowController*>(window);
    return controller ? controller->window() : nullptr;
}

// The wildcard spellings that mean any file. patternsFor drops filtering altogether when any type
// is one of them.
bool standsForEveryFile(const std::string& type) {
    return type == "*" || type == ".*" || type == "*.*";
}

// A name pattern matching one extension without regard to ASCII case; glob characters in it
// match themselves.
std::string extensionPattern(const std::string& type) {
    // Letters become two-case brackets and glob characters are bracketed so they match literally.
    // For example, "jpg" gives "*.[jJ][pP][gG]" and "a?" gives "*.[aA][?]". Backslashes are
    // doubled, and bytes of 0x80 and above are copied unchanged.
    std::string pattern = "*.";
    for (const char c : type) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u) && u < 0x80) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(u));
            pattern += static_cast<char>(std::toupper(u));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[') {
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else if (c == '\\') {
            pattern += "\\\\";
        } else {
            pattern += c;
        }
    }
    return pattern;
}

// The separator goes only between items: {"png", "jpg"} with ", " gives "png, jpg", and an empty
// list gives "".
std::string joined(const std::vector<std::string>& texts, const char* separator) {
    std::string out;
    for (const auto& text : texts) out += (out.empty() ? "" : separator) + text;
    return out;
}

GObjectPtr<GtkFileFilter> newFilter(const std::string& name,
                                    const std::vector<std::string>& patterns) {
    // Sinking the new filter's floating reference makes the returned pointer own a real reference.
    GObjectPtr<GtkFileFilter> filter(GTK_FILE_FILTER(g_object_ref_sink(gtk_file_filter_new())));
    gtk_file_filter_set_name(filter.get(), name.c_str());
    for (const auto& pattern : patterns) gtk_file_filter_add_pattern(filter.get(), pattern.c_str());
    return filter;
}

class GtkFilePanel final : public platform::FilePanel {
  public:
    // No buttons are added yet. runModal adds them once the prompt and the accepting response are
    // known, and open panels start without folder creation.
    GtkFilePanel(GtkWindow* parent, bool save) : save_(save) {
        GtkWidget* widget = gtk_file_chooser_dialog_new(
            save ? "Save" : "Open", parent,
            save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        dialog_ = retain(widget);
        gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
        if (!save) gtk_file_chooser_set_create_folders(chooser(), FALSE);
    }

    // Destroys the dialog if runModal never ran.
    ~GtkFilePanel() override { close(); }
    GtkFilePanel(const GtkFilePanel&) = delete;
    GtkFilePanel& operator=(const GtkFilePanel&) = delete;

    // Stored only. runModal puts it on the accept button.
    void setPrompt(const std::string& prompt) override { prompt_ = prompt; }

    void setTitle(const std::string& title) override {
        if (open()) gtk_window_set_title(GTK_WINDOW(dialog_.get()), title.c_str());
    }

    void setMessage(const std::string& message) override {
        if (!open()) return;
        message_ = message;
        // The label is created once, packed at the top of the content area, and reused by later
        // calls.
        if (!messageLabel_) {
            GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog_.get()));
            messageLabel_ = gtk_label_new(nullptr);
            gtk_label_set_line_wrap(GTK_LABEL(messageLabel_), TRUE);
            gtk_label_set_xalign(GTK_LABEL(messageLabel_), 0);
            gtk_widget_set_margin_start(messageLabel_, 6);
            gtk_widget_set_margin_end(messageLabel_, 6);
            gtk_box_pack_start(GTK_BOX(content), messageLabel_, FALSE, FALSE, 6);
            gtk_box_reorder_child(GTK_BOX(content), messageLabel_, 0);
            gtk_widget_show(messageLabel_);
        }
        gtk_label_set_text(GTK_LABEL(messageLabel_), message.c_str());
    }

    void setCanCreateDirectories(bool can) override {
        if (open()) gtk_file_chooser_set_create_folders(chooser(), can);
    }

    // Applies at once only if allowed types were already set. Otherwise it is kept for applyFilter
    // and for the extension check in settleSaveName.
    void setAllowsOtherFileTypes(bool allows) override {
        otherTypes_ = allows;
        if (filtered_) applyFilter();
    }

    void setDirectory(const std::string& path) override {
        if (!open()) return;
        directory_ = path;
        gtk_file_chooser_set_current_folder(chooser(), path.c_str());
    }

    // Also marks the panel as filtered, which makes settleSaveName respect types_.
    void setAllowedFileTypes(const std::optional<std::vector<std::string>>& types) override {
        types_ = types;
        filtered_ = true;
        applyFilter();
    }

    void setFileFormatList(const std::string& caption, const std::vector<std::string>& entries,
                           std::function<void(std::size_t)> selected) override {
        if (!open()) return;
        caption_ = caption;
        formatSelected_ = std::move(selected);
        // The old combo's signal is dropped before its widget is replaced, so a stale callback
        // cannot fire.
        formatChanged_.reset();
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        GtkWidget* label = gtk_label_new(caption.c_str());
        GtkWidget* combo = gtk_combo_box_text_new();
        for (const auto& entry : entries)
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), entry.c_str());
        // The first entry is selected before the handler is connected, so the initial selection
        // does not call selected.
        if (!entries.empty()) gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
        gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), combo, FALSE, FALSE, 0);
        gtk_widget_show_all(box);
        gtk_file_chooser_set_extra_widget(chooser(), box);
        formats_ = GTK_COMBO_BOX(combo);
        formatChanged_.emplace(
            connectSignal(combo, "changed", G_CALLBACK(&GtkFilePanel::onFormatChanged), this));
    }

    // Stored only for the description built in runModal, as is setExtensionHidden.
    void setCanSelectHiddenExtension(bool can) override { hiddenExtensionSelectable_ = can; }

    // In an open panel, directories without files switch to folder selection. Files together with
    // directories keep the open action and use kChooseAnyResponse in runModal.
    void setCanChooseFiles(bool can) override {
        chooseFiles_ = can;
        applyAction();
    }

    void setCanChooseDirectories(bool can) override {
        chooseDirectories_ = can;
        applyAction();
    }

    // Only open panels take multiple selection.
    void setAllowsMultipleSelection(bool allows) override {
        if (open() && !save_) gtk_file_chooser_set_select_multiple(chooser(), allows);
    }

    void setNameFieldStringValue(const std::string& name) override {
        if (open() && save_) gtk_file_chooser_set_current_name(chooser(), name.c_str());
    }

    void setExtensionHidden(bool hidden) override { extensionHidden_ = hidden; }

    bool runModal() override {
        if (!open()) return false;
        GtkDialog* dialog = GTK_DIALOG(dialog_.get());
        // When both files and folders may be chosen, the accept button answers kChooseAnyResponse,
        // so a selected folder is returned instead of entered.
        const bool any = !save_ && chooseFiles_ && chooseDirectories_;
        const int accept = any ? kChooseAnyResponse : GTK_RESPONSE_ACCEPT;
        gtk_dialog_add_button(dialog, "_Cancel", GTK_RESPONSE_CANCEL);
        GtkWidget* button = gtk_dialog_add_button(dialog, save_ ? "_Save" : "_Open", accept);
        // A custom prompt replaces the label literally, with mnemonics off, so underscores show as
        // typed.
        if (!prompt_.empty()) {
            gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
            gtk_button_set_label(GTK_BUTTON(button), prompt_.c_str());
        }
        gtk_dialog_set_default_response(dialog, accept);

        // The description records the accept button's final label, whether the default or the
        // prompt.
        nlohmann::json described = {{"kind", save_ ? "save" : "open"},
                                    {"prompt", gtk_button_get_label(GTK_BUTTON(button))},
                                    {"message", message_},
                                    {"allowsOtherFileTypes", otherTypes_}};
        if (formats_) described["caption"] = caption_;
        if (directory_) described["directory"] = *directory_;
        if (save_) {
            // settleSaveName asks before an existing file is answered.
            described["confirmsReplace"] = true;
            described["canSelectHiddenExtension"] = hiddenExtensionSelectable_;
            described["extensionHidden"] = extensionHidden_;
        } else {
            described["chooseFiles"] = chooseFiles_;
            described["chooseDirectories"] = chooseDirectories_;
        }
        // Only save panels get a check. Its false result keeps the chooser up for another name.
        std::function<bool()> check;
        if (save_) check = [this] { return settleSaveName(); };
        const ChooserRecentGuard recent;
        const int response = runFileChooserDialog(chooser(), formats_, accept, described, check);
        // A save answer is savePath_ from settleSaveName, which may carry an added extension, not
        // the chooser's raw filename. Each open filename is taken over by takeString, and then the
        // list itself is freed.
        if (response == accept && save_) {
            paths_.push_back(savePath_);
        } else if (response == accept) {
            GSList* files = gtk_file_chooser_get_filenames(chooser());
            for (GSList* l = files; l; l = l->next)
                paths_.push_back(takeString(static_cast<gchar*>(l->data)));
            g_slist_free(files);
        }
        close();
        recent.forgetNewlyEntered(paths_);
        // Cancelling, or accepting with nothing chosen, gives false.
        return !paths_.empty();
    }

    std::vector<std::string> paths() const override { return paths_; }

  private:
    GtkFileChooser* chooser() const { return GTK_FILE_CHOOSER(dialog_.get()); }

    // A confirmed save chooser's name, by the types allowed now (the chosen format's, or all
    // of them): an extension is added to a name without one; another extension is refused
    // unless other types are allowed. An existing file at the final path is replaced only once
    // the user agreed. False keeps the chooser up for another name.
    bool settleSaveName() {
        // Nothing typed keeps the chooser up.
        const std::string typed = takeString(gtk_file_chooser_get_filename(chooser()));
        if (typed.empty()) return false;
        const std::string folder = takeString(g_path_get_dirname(typed.c_str()));
        const std::string name = takeString(g_path_get_basename(typed.c_str()));
        // Allowed types count only after setAllowedFileTypes was called. Otherwise saveNameFor
        // gets nullopt.
        const auto allowed = filtered_ ? types_ : std::nullopt;
        const files::SaveName decided = files::saveNameFor(name, allowed, otherTypes_);
        GtkWindow* window = GTK_WINDOW(dialog_.get());
        // A refused extension shows an alert and keeps the chooser up for another name.
        if (decided.refused()) {
            AlertRequest request;
            request.kind = "extension";
            request.message = "You cannot save this file with the extension \u201c." +
                              decided.refusedExtension + "\u201d at the end of the name.";
            request.informative =
                "The required extension is \u201c." + decided.requiredExtension + "\u201d.";
            request.buttons = {"OK"};
            runAlert(window, request);
            return false;
        }
        const std::string path =
            takeString(g_build_filename(folder.c_str(), decided.name.c_str(), nullptr));
        // The name field is updated so it shows the name actually used.
        if (decided.name != name)
            gtk_file_chooser_set_current_name(chooser(), decided.name.c_str());
        // Only an existing path that is not a directory asks to be replaced. Declining keeps the
        // chooser up.
        if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS) &&
            !g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) && !askReplace(window, path))
            return false;
        savePath_ = path;
        return true;
    }
    bool open() const { return !closed_; }

    // Runs at most once. The signal and the combo pointer are cleared before the dialog is
    // destroyed, so neither outlives the widget.
    void close() {
        if (closed_) return;
        closed_ = true;
        formatChanged_.reset();
        formats_ = nullptr;
        gtk_widget_destroy(GTK_WIDGET(dialog_.get()));
    }

    // Save panels keep the save action whatever the choose flags are.
    void applyAction() {
        if (!open() || save_) return;
        gtk_file_chooser_set_action(chooser(), chooseDirectories_ && !chooseFiles_
                                                   ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                   : GTK_FILE_CHOOSER_ACTION_OPEN);
    }

    // The chooser's filter: the allowed types, or every file. With other types allowed, the
    // user may switch to every file.
    void applyFilter() {
        // Existing filters are removed first, so repeated calls don't stack duplicates. Without
        // other types, the allowed filter is made current without being listed, so it is the only
        // one in effect.
        if (!open()) return;
        GSList* listed = gtk_file_chooser_list_filters(chooser());
        for (GSList* l = listed; l; l = l->next)
            gtk_file_chooser_remove_filter(chooser(), GTK_FILE_FILTER(l->data));
        g_slist_free(listed);
        const auto patterns = types_ ? GtkPanels::patternsFor(*types_) : std::nullopt;
        auto all = newFilter("All Files", {"*"});
        if (!patterns) {
            gtk_file_chooser_set_filter(chooser(), all.get());
            return;
        }
        auto allowed = newFilter(joined(*types_, ", "), *patterns);
        if (otherTypes_) {
            gtk_file_chooser_add_filter(chooser(), allowed.get());
            gtk_file_chooser_add_filter(chooser(), all.get());
        }
        gtk_file_chooser_set_filter(chooser(), allowed.get());
    }

    // Exceptions are caught here so none propagate back through GTK's C signal dispatch. An active
    // index of -1 (no selection) is ignored.
    static void onFormatChanged(GtkComboBox* combo, gpointer data) {
        auto* self = static_cast<GtkFilePanel*>(data);
        const int active = gtk_combo_box_get_active(combo);
        if (active < 0 || !self->formatSelected_) return;
        try {
            self->formatSelected_(static_cast<std::size_t>(active));
        } catch (const std::exception& e) {
            log::error("file format selection error = {}", e.what());
        } catch (...) {
            log::error("file format selection error = unknown exception");
        }
    }

    const bool save_;
    GObjectPtr<GtkWidget> dialog_;
    // Set by close. Every setter that touches the widget checks it through open().
    bool closed_ = false;
    std::string prompt_;
    std::string message_;
    std::optional<std::string> directory_;
    GtkWidget* messageLabel_ = nullptr;
    bool chooseFiles_ = true;
    bool chooseDirectories_ = false;
    bool otherTypes_ = false;
    bool hiddenExtensionSelectable_ = true;
    bool extensionHidden_ = false;
    bool filtered_ = false;
    std::optional<std::vector<std::string>> types_;
    std::string caption_;
    // Non-null while a format list is installed. It also decides whether runModal's description
    // includes the caption.
    GtkComboBox* formats_ = nullptr;
    std::function<void(std::size_t)> formatSelected_;
    std::optional<SignalConnection> formatChanged_;
    std::vector<std::string> paths_;
    // Set only by a successful settleSaveName, and read after the chooser accepts.
    std::string savePath_;
};

}  // namespace

// An empty list, or any wildcard spelling, gives nullopt, meaning no filtering. For example,
// {"png", "JPG"} gives {"*.[pP][nN][gG]", "*.[jJ][pP][gG]"}.
std::optional<std::vector<std::string>> GtkPanels::patternsFor(
    const std::vector<std::string>& types) {
    if (types.empty()) return std::nullopt;
    std::vector<std::string> patterns;
    for (const auto& type : types) {
        if (standsForEveryFile(type)) return std::nullopt;
        patterns.push_back(extensionPattern(type));
    }
    return patterns;
}

std::shared_ptr<platform::FilePanel> GtkPanels::openPanel(platform::PlatformWindow* parent) {
    return std::make_shared<GtkFilePanel>(gtkWindowOf(parent), false);
}

std::shared_ptr<platform::FilePanel> GtkPanels::savePanel(platform::PlatformWindow* parent) {
    return std::make_shared<GtkFilePanel>(gtkWindowOf(parent), true);
}

// A single-button warning. No kind is set, and the chosen button is not reported.
void GtkPanels::runWarningAlert(platform::PlatformWindow* parent, const std::string& title,
                                const std::string& message, const std::string& button) {
    AlertRequest request;
    request.message = title;
    request.informative = message;
    request.buttons = {button};
    request.style = AlertStyle::Warning;
    runAlert(gtkWindowOf(parent), request);
}

// The confirm button comes first and Cancel second. Only an answer of 0, the confirm button,
// returns true.
bool GtkPanels::runConfirmation(platform::PlatformWindow* parent, const std::string& title,
                                const std::string& message, const std::string& confirm) {
    AlertRequest request;
    request.kind = "confirm";
    request.message = title;
    request.informative = message;
    request.buttons = {confirm, "Cancel"};
    request.style = AlertStyle::Informational;
    return runAlert(gtkWindowOf(parent), request) == 0;
}

// Every shown text goes through shownMessage. The Alert style is drawn as a warning, while the
// description still records "alert", and runAlert's answer is returned unchanged.
int GtkPanels::runAlertPanel(platform::PlatformWindow* parent, const platform::AlertPanel& panel) {
    using Style = platform::AlertPanel::Style;
    AlertRequest request;
    request.kind = "alert-panel";
    request.message = shownMessage(panel.title);
    request.informative = shownMessage(panel.message);
    for (const auto& button : panel.buttons) request.buttons.push_back(shownMessage(button));
    switch (panel.style) {
        case Style::Informational:
            request.style = AlertStyle::Informational;
            request.described = {{"style", "informational"}};
            break;
        case Style::Critical:
            request.style = AlertStyle::Critical;
            request.described = {{"style", "critical"}};
            break;
        case Style::Alert:
            request.style = AlertStyle::Warning;
            request.described = {{"style", "alert"}};
            break;
    }
    return runAlert(gtkWindowOf(parent), request);
}

}  // namespace oriole::gtk
