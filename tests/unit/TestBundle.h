// A throw-away application bundle in a temporary directory, made the main bundle for a test.
#pragma once

#include "core/Utils.h"
#include "core/config/Bundle.h"
#include "core/runtime/Log.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace oriole::testing {

class TestBundle {
  public:
    explicit TestBundle(const nlohmann::json& info = {{"CFBundleName", "Test"},
                                                      {"CFBundleIdentifier", "org.oriole.Test"}}) {
        std::string pattern = (std::filesystem::temp_directory_path() / "bundle-XXXXXX").string();
        root_ = g_mkdtemp(pattern.data());
        path_ = root_ / "Test.app";
        write("Contents/Info.json", info.dump());
        std::filesystem::create_directories(resources() / "public");
        // The sandbox test logs on every call; tests here read the other lines.
        log::setCaptureForTesting([this](log::Level, const std::string& line) {
            if (line.starts_with("[SandboxEnabled]")) return;
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
        activate();
    }
    ~TestBundle() {
        log::setCaptureForTesting({});
        Utils::resetForTesting();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    /// Re-reads Info.json and makes this the main bundle with a fresh Utils.
    void activate() {
        std::string error;
        auto bundle = Bundle::open(path_, error);
        ASSERT_TRUE(bundle) << error;
        Bundle::setMain(std::move(*bundle));
        Utils::resetForTesting();
        Utils::sharedInstance();  // its creation report is not what the tests read
        clearLog();
    }

    /// Writes `text` at a path relative to the bundle (or absolute) and answers the full path.
    std::string write(const std::string& relative, const std::string& text) {
        const std::filesystem::path target =
            relative.starts_with("/") ? std::filesystem::path(relative) : path_ / relative;
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << text;
        return target.string();
    }
    std::string writeResource(const std::string& relative, const std::string& text) {
        return write("Contents/Resources/" + relative, text);
    }

    std::filesystem::path root() const { return root_; }
    std::filesystem::path path() const { return path_; }
    std::filesystem::path resources() const { return path_ / "Contents" / "Resources"; }

    // The lines logged since the last clearLog(), without the JSON parser's "jsonObj = " line
    // that every configuration read logs; allLogLines() has them too.
    std::vector<std::string> logLines() {
        std::vector<std::string> lines = allLogLines();
        std::erase_if(lines,
                      [](const std::string& line) { return line.starts_with("jsonObj = "); });
        return lines;
    }
    std::vector<std::string> allLogLines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clearLog() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

  private:
    std::filesystem::path root_;
    std::filesystem::path path_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace oriole::testing
