// The application's desktop services for in-process bridge tests: records what it was asked,
// answers what the test set, and lets the test post the desktop's notifications.
#pragma once

#include "platform/AppServices.h"

#include <string>
#include <vector>

namespace oriole::testing {

struct FakeAppServices : platform::AppServices {
    void terminate() override { calls.push_back("terminate"); }
    void activate() override { calls.push_back("activate"); }
    void hide() override { calls.push_back("hide"); }
    void unhide() override { calls.push_back("unhide"); }
    void beep() override { calls.push_back("beep"); }
    void requestUserAttention() override { calls.push_back("requestUserAttention"); }
    bool openURL(const std::string& url) override {
        openedURLs.push_back(url);
        return true;
    }
    bool openFile(const std::string& path) override {
        openedFiles.push_back(path);
        return true;
    }
    bool launchApplication(const std::string& name) override {
        launched.push_back(name);
        return true;
    }
    double systemIdleTime() override { return idle; }
    NotificationCenter& workspaceNotificationCenter() override { return center; }

    std::vector<std::string> calls, openedURLs, openedFiles, launched;
    double idle = 0;
    NotificationCenter center;
};

}  // namespace oriole::testing
