// Helpers for the Utils tests: a bundle in a temporary directory whose folder names the test
// chooses, a scratch directory, and file writing.
#pragma once

#include "core/config/Bundle.h"
#include "core/Utils.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace oriole::testing {

inline std::filesystem::path makeScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "utils-XXXXXX").string();
    return g_mkdtemp(pattern.data());
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

/// A bundle at <scratch>/<relative>, made the main bundle with a fresh Utils; removed (and
/// Utils forgotten) when the object goes.
class ScratchBundle {
  public:
    explicit ScratchBundle(const nlohmann::json& info = {{"CFBundleName", "Env"},
                                                         {"CFBundleIdentifier", "org.oriole.Env"},
                                                         {"CFBundleShortVersionString", "1.2"},
                                                         {"CFBundleVersion", "34"}},
                           const std::string& relative = "Env.app")
        : root_(makeScratchDir()), path_(root_ / relative) {
        writeFile(path_ / "Contents" / "Info.json", info.dump());
        std::filesystem::create_directories(resources() / "public");
        std::string error;
        auto bundle = Bundle::open(path_, error);
        EXPECT_TRUE(bundle) << error;
        if (bundle) Bundle::setMain(std::move(*bundle));
        Utils::resetForTesting();
    }
    ~ScratchBundle() {
        Utils::resetForTesting();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    ScratchBundle(const ScratchBundle&) = delete;
    ScratchBundle& operator=(const ScratchBundle&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::string path() const { return Bundle::main().path().string(); }
    std::filesystem::path resources() const { return path_ / "Contents" / "Resources"; }

  private:
    std::filesystem::path root_;
    std::filesystem::path path_;
};

}  // namespace oriole::testing
