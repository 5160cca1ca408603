// Fake open and save panels: each records how it was configured, and runs by calling the
// test's `answer` (which may select format entries meanwhile); no paths means cancelled.
#pragma once

#include "platform/Panels.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oriole::testing {

// Each setter only stores its value, and the optional fields stay empty until the code under test
// sets them, so a test can tell "never set" from "set to false".
struct FakeFilePanel : platform::FilePanel {
    using Answer = std::function<std::vector<std::string>(FakeFilePanel&)>;
    explicit FakeFilePanel(bool save) : save(save) {}

    void setPrompt(const std::string& text) override { prompt = text; }
    void setTitle(const std::string& text) override { title = text; }
    void setMessage(const std::string& text) override { message = text; }
    void setCanCreateDirectories(bool can) override { canCreateDirectories = can; }
    void setAllowsOtherFileTypes(bool allows) override { allowsOtherFileTypes = allows; }
    void setDirectory(const std::string& path) override { directory = path; }
    // Each setting is appended rather than replacing the last, so a test sees how many settings
    // were made and in what order.
    void setAllowedFileTypes(const std::optional<std::vector<std::string>>& types) override {
        allowedTypes.push_back(types);
    }
    // The selection callback is kept in `selected` so that an `answer` can call it with an entry's
    // position while the panel runs, as a user picking a format would.
    void setFileFormatList(const std::string& text, const std::vector<std::string>& list,
                           std::function<void(std::size_t)> onSelect) override {
        caption = text;
        entries = list;
        selected = std::move(onSelect);
    }
    void setCanSelectHiddenExtension(bool can) override { canSelectHiddenExtension = can; }
    void setCanChooseFiles(bool can) override { canChooseFiles = can; }
    void setCanChooseDirectories(bool can) override { canChooseDirectories = can; }
    void setAllowsMultipleSelection(bool allows) override { allowsMultipleSelection = allows; }
    void setNameFieldStringValue(const std::string& text) override { name = text; }
    void setExtensionHidden(bool hidden) override { extensionHidden = hidden; }
    // The panel passes itself to `answer`, so the answer can read the configuration and call
    // `selected`; with no answer, the run acts as cancelled and chooses nothing.
    bool runModal() override {
        ran = true;
        chosen = answer ? answer(*this) : std::vector<std::string>{};
        return !chosen.empty();
    }
    // The paths of the last run, empty before any run.
    std::vector<std::string> paths() const override { return chosen; }

    bool save;
    Answer answer;
    bool ran = false;
    std::vector<std::string> chosen;
    std::optional<std::string> prompt, title, message, directory, name, caption;
    std::optional<bool> canCreateDirectories, allowsOtherFileTypes, canSelectHiddenExtension,
        canChooseFiles, canChooseDirectories, allowsMultipleSelection, extensionHidden;
    /// Every allowed-types setting in order (none: every type).
    std::vector<std::optional<std::vector<std::string>>> allowedTypes;
    std::vector<std::string> entries;
    std::function<void(std::size_t)> selected;
};

// Each panel is given a copy of the `answer` current when it is made, so changing `answer`
// afterwards leaves panels already made unchanged.
struct FakePanels : platform::Panels {
    std::shared_ptr<platform::FilePanel> openPanel(platform::PlatformWindow* parent) override {
        return make(false, parent);
    }
    std::shared_ptr<platform::FilePanel> savePanel(platform::PlatformWindow* parent) override {
        return make(true, parent);
    }
    // Warnings and confirmations share `alerts` as title, message and button triples in call
    // order; a confirmation answers `confirms`, which starts true.
    void runWarningAlert(platform::PlatformWindow*, const std::string& title,
                         const std::string& message, const std::string& button) override {
        alerts.push_back({title, message, button});
    }
    bool runConfirmation(platform::PlatformWindow*, const std::string& title,
                         const std::string& message, const std::string& confirm) override {
        alerts.push_back({title, message, confirm});
        return confirms;
    }

    // Each alert panel is recorded whole and answered with `alertPanelAnswer`, whatever its
    // buttons.
    int runAlertPanel(platform::PlatformWindow*, const platform::AlertPanel& panel) override {
        alertPanels.push_back(panel);
        return alertPanelAnswer;
    }

    // The panel and its parent window are pushed at the same position in `made` and `parents`, so
    // parents[i] is the window given for made[i]; a null parent is recorded as it is.
    std::shared_ptr<FakeFilePanel> make(bool save, platform::PlatformWindow* parent) {
        auto panel = std::make_shared<FakeFilePanel>(save);
        panel->answer = answer;
        made.push_back(panel);
        parents.push_back(parent);
        return panel;
    }

    FakeFilePanel::Answer answer;
    std::vector<std::shared_ptr<FakeFilePanel>> made;
    std::vector<platform::PlatformWindow*> parents;
    std::vector<std::vector<std::string>> alerts;
    bool confirms = true;
    std::vector<platform::AlertPanel> alertPanels;
    int alertPanelAnswer = 0;  // the position of the button chosen, -1 for none
};

}  // namespace oriole::testing
