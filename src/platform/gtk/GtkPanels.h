// Open and save panels on GtkFileChooserDialog, run through the dialog layer (Dialogs.h): the
// allowed types become the chooser's filter, the file-format list its extra widget.
#pragma once

#include "platform/Panels.h"

namespace oriole::gtk {

class GtkPanels final : public platform::Panels {
  public:
    GtkPanels() = default;

    std::shared_ptr<platform::FilePanel> openPanel(platform::PlatformWindow* parent) override;
    std::shared_ptr<platform::FilePanel> savePanel(platform::PlatformWindow* parent) override;
    void runWarningAlert(platform::PlatformWindow* parent, const std::string& title,
                         const std::string& message, const std::string& button) override;
    bool runConfirmation(platform::PlatformWindow* parent, const std::string& title,
                         const std::string& message, const std::string& confirm) override;
    int runAlertPanel(platform::PlatformWindow* parent, const platform::AlertPanel& panel) override;

    /// The name patterns of a filter for files with one of `types` (extensions without dot),
    /// matched without regard to case: "png" gives "*.[pP][nN][gG]". None when a type stands
    /// for every file ("*", ".*", "*.*").
    static std::optional<std::vector<std::string>> patternsFor(
        const std::vector<std::string>& types);
};

}  // namespace oriole::gtk
