// A file hand-off that records what it was asked and captures a fixed picture.
#pragma once

#include "platform/FileHandoff.h"

#include <optional>
#include <string>
#include <vector>

namespace oriole::testing {

struct FakeFileHandoff : platform::FileHandoff {
    void revealItems(const std::vector<std::string>& paths) override { revealed.push_back(paths); }
    void openWithDefaultApplication(const std::string& path) override { opened.push_back(path); }
    std::optional<std::string> capturePrimaryDisplay(std::string& error) override {
        ++captures;
        if (!picture) error = "no display to capture";
        return picture;
    }

    std::vector<std::vector<std::string>> revealed;
    std::vector<std::string> opened;
    std::optional<std::string> picture = std::string("\x89PNG\r\n\x1a\n", 8);
    int captures = 0;
};

}  // namespace oriole::testing
