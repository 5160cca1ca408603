// The one layer through which every modal dialog of the shell runs. When ORIOLE_TEST_DIALOGS
// names a JSON file of scripted answers (an array, consumed in order), each dialog is logged
// and answered through the widget's own API once it is mapped.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace oriole::gtk {

enum class AlertStyle { Warning, Informational, Critical };

struct AlertRequest {
    std::string kind = "alert";
    std::string title;
    std::string message;
    std::string informative;
    std::vector<std::string> buttons;  // first is the default
    AlertStyle style = AlertStyle::Warning;
    /// Members the dialog's log line adds to what it shows (an object, or null).
    nlohmann::json described;
};

/// A text as a dialog shows it: a page may hand a dialog megabytes of text, which GTK would
/// take seconds to lay out, so a text of more than kMaxShownMessage characters shows its first
/// characters and an ellipsis.
std::string shownMessage(const std::string& message);
inline constexpr long kMaxShownMessage = 4096;

/// Runs a modal alert; answers the index of the chosen button, or -1 when it was closed
/// another way.
int runAlert(GtkWindow* parent, const AlertRequest& request);

/// Runs a modal alert with a text entry under the message, holding `text` at first; answers
/// the entry's text when the first button was chosen (or the entry activated), none otherwise.
/// Its log line adds the entry's first "text"; a scripted {"button": B, "text": T} types T into
/// the entry before choosing B.
std::optional<std::string> runPrompt(GtkWindow* parent, const AlertRequest& request,
                                     const std::string& text);

/// The print dialog for a print operation: answers whether the user chose to print, in which
/// case printing has started (the operation's "finished" or "failed" follows). Scripted, the
/// dialog is only logged (kind "print"): {"button": "Print", "file": PATH} prints into the
/// PDF file PATH, anything else cancels.
bool runPrintDialog(GtkWindow* parent, WebKitPrintOperation* operation);

/// Print settings that print into the PDF file at `path` with GTK's own file printer.
GtkPrintSettings* pdfFileSettings(const std::string& path);

/// Runs a configured file chooser dialog modally and answers its response. `formats` is the
/// file-format list of its extra widget, or null; `described` adds what the widget does not
/// tell (kind, message, ...) to the dialog's log line. A save chooser that confirms
/// replacements asks through this layer (kind "replace", buttons "Cancel" and "Replace").
/// Scripted answers: {"format": i} first selects entry i of the format list; {"files": [...]}
/// chooses those items (open; an item the chooser's filter hides is refused, logged and the
/// chooser cancelled) or names the first as the place to save, then confirms with
/// `acceptResponse`; anything else cancels. While a scripted chooser is up, each change of its
/// filter is logged ("dialog filter: ...").
/// `check`, when given, decides whether a confirmed choice stands: false keeps the chooser up
/// for another choice (a scripted chooser then takes its next answer).
int runFileChooserDialog(GtkFileChooser* chooser, GtkComboBox* formats, int acceptResponse,
                         const nlohmann::json& described, const std::function<bool()>& check = {});

/// Asks, modal to `parent`, whether to replace the file at `path` (kind "replace", buttons
/// "Cancel" and "Replace"); true when the user chose to replace it.
bool askReplace(GtkWindow* parent, const std::string& path);

using FileChooserDone = std::function<void(std::vector<std::string> paths)>;

/// Shows a file chooser, modal to `parent`, and returns at once; `done` receives the chosen
/// paths (empty when cancelled) when the user answers. Nothing waits for it in a nested loop.
void startFileChooser(GtkWindow* parent, GtkFileChooserAction action, const std::string& title,
                      bool multiple, FileChooserDone done);

}  // namespace oriole::gtk
