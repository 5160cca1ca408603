// Unit-test entry: every test runs with HOME and XDG_* pointed at a private temporary tree, so
// no test reads or writes the real user's files.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/oriole-unit-XXXXXX";
    const char* root = g_mkdtemp(pattern);
    if (!root) return 1;
    const fs::path base(root);
    const std::pair<const char*, const char*> dirs[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_STATE_HOME", "home/.local/state"},
        {"XDG_RUNTIME_DIR", "runtime"},
        {"TMPDIR", "tmp"},
    };
    for (const auto& [name, sub] : dirs) {
        fs::create_directories(base / sub);
        setenv(name, (base / sub).c_str(), 1);
    }
    fs::permissions(base / "runtime", fs::perms::owner_all);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::error_code ec;
    fs::remove_all(base, ec);
    return status;
}
