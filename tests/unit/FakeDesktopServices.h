// Fakes of the notice members' desktop services: a badge, a notification service, a Growl
// framework, sounds and a clipboard that record what they were asked. Sounds finish when the
// test says so.
#pragma once

#include "platform/DesktopServices.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace oriole::testing {

// The label read back is always the last one set, while `published` keeps every setting in call
// order, clears included, so a test can see a label set twice to the same text or cleared.
struct FakeDockTile : platform::DockTile {
    std::optional<std::string> badgeLabel() override { return label; }
    void setBadgeLabel(const std::optional<std::string>& text) override {
        label = text;
        published.push_back(text);
    }
    std::optional<std::string> label;
    std::vector<std::optional<std::string>> published;
};

// `available` reports `service`, and `deliver` records each title and body before answering
// `failure` unchanged, so a failed delivery still shows in `delivered`.
struct FakeUserNotifications : platform::UserNotifications {
    bool available() override { return service; }
    std::string deliver(const std::string& title, const std::string& body) override {
        delivered.emplace_back(title, body);
        return failure;
    }
    bool service = true;
    std::string failure;  // what deliver answers
    std::vector<std::pair<std::string, std::string>> delivered;
};

struct FakeGrowlFramework : platform::GrowlFramework {
    // Every path asked for is recorded, even when `present` is false (its default), so a test can
    // check where the framework was looked for although nothing loads.
    bool load(const std::string& path) override {
        loadedFrom.push_back(path);
        return present;
    }
    void registerApplication(const std::string& name, const std::string& notification) override {
        registered.emplace_back(name, notification);
    }
    void notify(const std::string& title, const std::string& description,
                const std::string& notificationName, int priority, bool sticky,
                const std::string& clickContext) override {
        // Each post becomes six strings, with the priority as decimal text and sticky as "sticky"
        // or an empty string, so a whole post compares against one vector literal.
        posted.push_back({title, description, notificationName, std::to_string(priority),
                          sticky ? "sticky" : "", clickContext});
    }
    bool present = false;
    std::vector<std::string> loadedFrom;
    std::vector<std::pair<std::string, std::string>> registered;
    std::vector<std::vector<std::string>> posted;
};

/// Plays every file and every name in `known`; `finish(i)` ends the i-th sound started.
struct FakeSounds : platform::Sounds {
    struct Played {
        std::string what;  // "file:PATH" or "name:NAME"
        Finished finished;
    };
    // Every file plays; the callback is kept in `played` without being called until the test calls
    // `finish` with its position.
    bool playFile(const std::string& path, Finished finished) override {
        played.push_back({"file:" + path, std::move(finished)});
        return true;
    }
    bool playNamed(const std::string& name, Finished finished) override {
        // A name outside `known` is recorded in `refused` and answered with false; its callback is
        // never stored, so it is never called.
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            refused.push_back(name);
            return false;
        }
        played.push_back({"name:" + name, std::move(finished)});
        return true;
    }
    void finish(std::size_t index) {
        // std::exchange empties the stored callback before calling it, so finishing the same
        // position twice calls it once; at() throws std::out_of_range for a position no sound has.
        if (auto done = std::exchange(played.at(index).finished, {})) done();
    }
    std::vector<std::string> known{"bell", "complete", "message"};
    std::vector<Played> played;
    std::vector<std::string> refused;
};

struct FakeClipboard : platform::Clipboard {
    void setText(const std::optional<std::string>& value) override { text_ = value; }
    std::optional<std::string> text() override { return text_; }
    std::optional<std::string> text_;
};

}  // namespace oriole::testing
