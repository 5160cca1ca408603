// The one layer through which every modal dialog of the shell runs. When ORIOLE_TEST_DIALOGS
// names a JSON file of scripted answers (an array, consumed in order), each dialog is logged
// and answered through the widget's own API once it is mapped.
#pragma once

#include <gtk/gtk.h>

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
};

/// Runs a modal alert; answers the index of the chosen button, or -1 when it was closed
/// another way.
int runAlert(GtkWindow* parent, const AlertRequest& request);

/// Runs a file chooser modally; answers the chosen paths (empty when cancelled).
std::vector<std::string> runFileChooser(GtkWindow* parent, GtkFileChooserAction action,
                                        const std::string& title, bool multiple);

}  // namespace oriole::gtk
