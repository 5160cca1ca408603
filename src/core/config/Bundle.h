// The application bundle the shell runs: <Name>.app/Contents/{Info.json,Resources,PlugIns}.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace oriole {

class Bundle {
  public:
    /// Opens a bundle directory. Answers nullopt and fills `error` with a one-line reason when
    /// the directory is missing or its Contents/Info.json is unreadable, not a regular file,
    /// too large, nested too deeply or not a JSON object.
    static std::optional<Bundle> open(const std::filesystem::path& dir, std::string& error);

    /// The bundle the process runs; set once at start-up (tests may set it again).
    static const Bundle& main();
    static void setMain(Bundle bundle);
    static bool hasMain();

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path resourcesDir() const { return path_ / "Contents" / "Resources"; }
    std::filesystem::path pluginsDir() const { return path_ / "Contents" / "PlugIns"; }
    std::filesystem::path executablePath() const;
    /// Absolute path of an existing resource ("name.ext" or "dir/name.ext") inside the
    /// resources directory; nullopt when missing or when the path would leave that directory.
    std::optional<std::string> resourcePath(const std::string& relativePath) const;
    /// The information dictionary (Contents/Info.json).
    const nlohmann::json& info() const { return info_; }
    /// The value of an information-dictionary key, or nullptr when absent.
    const nlohmann::json* infoValue(const std::string& key) const;

  private:
    std::filesystem::path path_;
    nlohmann::json info_ = nlohmann::json::object();
};

/// Where the shell finds its bundle: --bundle DIR, else ORIOLE_BUNDLE, else the bundle around
/// the executable (<bundle>/Contents/bin/<exe>), else the bundle around `invokedAs` (the path
/// the program was started by, argv[0], which may be a link to the shell). Empty when none
/// applies.
std::filesystem::path locateBundle(const std::string& commandLineBundle,
                                   const std::string& invokedAs = {});

}  // namespace oriole
