// Open and save panels, and the alert a page's panel request may raise. A panel is configured
// step by step, then run modally; the bridge's file panels (bridge/window/WindowPanels) drive
// it, the GTK implementation (platform/gtk/GtkPanels) shows a file chooser.
#pragma once

#include "platform/Window.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oriole::platform {

/// One open or save panel. Once it has closed it keeps its answer; changing it then has no
/// effect.
class FilePanel {
  public:
    virtual ~FilePanel() = default;

    // Both kinds.
    /// The title of the default button.
    virtual void setPrompt(const std::string& prompt) = 0;
    virtual void setTitle(const std::string& title) = 0;
    /// A message line above the file browser.
    virtual void setMessage(const std::string& message) = 0;
    virtual void setCanCreateDirectories(bool can) = 0;
    /// Whether the user may choose (or, saving, name) items of types other than the allowed.
    virtual void setAllowsOtherFileTypes(bool allows) = 0;
    /// The folder the panel starts in (an existing directory).
    virtual void setDirectory(const std::string& path) = 0;
    /// The extensions (without dot) whose files the panel offers; none: every file. "*",
    /// ".*" and "*.*" among them stand for every file.
    virtual void setAllowedFileTypes(const std::optional<std::vector<std::string>>& types) = 0;
    /// The file-format list below the file browser: a caption and its entries, the first
    /// selected. While the panel runs, `selected` receives the position of each entry the
    /// user selects.
    virtual void setFileFormatList(const std::string& caption,
                                   const std::vector<std::string>& entries,
                                   std::function<void(std::size_t)> selected) = 0;
    /// Whether the panel offers to hide the extension (kept as state where the desktop has
    /// no such control).
    virtual void setCanSelectHiddenExtension(bool can) = 0;

    // Open panels.
    virtual void setCanChooseFiles(bool can) = 0;
    virtual void setCanChooseDirectories(bool can) = 0;
    virtual void setAllowsMultipleSelection(bool allows) = 0;

    // Save panels.
    /// The proposed name.
    virtual void setNameFieldStringValue(const std::string& name) = 0;
    virtual void setExtensionHidden(bool hidden) = 0;

    /// Shows the panel modally (a nested main loop runs meanwhile); answers true when the user
    /// confirmed it. A save panel answers the name the allowed types make of the typed one
    /// (files::saveNameFor: an extension added, another one refused unless other types are
    /// allowed), and the path of an existing item only after the user confirmed replacing it.
    virtual bool runModal() = 0;
    /// The chosen items' absolute paths in the panel's order (one for a save panel); empty
    /// unless the panel was confirmed.
    virtual std::vector<std::string> paths() const = 0;
};

/// A modal alert panel: its kind, a title, the message under it and one to three buttons, the
/// first the default.
struct AlertPanel {
    enum class Style { Alert, Informational, Critical };
    Style style = Style::Alert;
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
};

class Panels {
  public:
    virtual ~Panels() = default;
    /// New panels over `parent` (the page's window; may be null).
    virtual std::shared_ptr<FilePanel> openPanel(PlatformWindow* parent) = 0;
    virtual std::shared_ptr<FilePanel> savePanel(PlatformWindow* parent) = 0;
    /// A modal warning alert with one button.
    virtual void runWarningAlert(PlatformWindow* parent, const std::string& title,
                                 const std::string& message, const std::string& button) = 0;
    /// A modal question with `confirm` (the default) and Cancel; answers whether the user
    /// confirmed.
    virtual bool runConfirmation(PlatformWindow* parent, const std::string& title,
                                 const std::string& message, const std::string& confirm) = 0;
    /// Runs the alert panel modally over `parent` (may be null); answers the position of the
    /// button the user chose, or -1 when the panel was closed without one.
    virtual int runAlertPanel(PlatformWindow* parent, const AlertPanel& panel) = 0;
};

}  // namespace oriole::platform
