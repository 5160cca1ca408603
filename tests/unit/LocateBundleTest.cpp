// Where the shell finds its bundle when none is named: around the program it was started as,
// which may be a link to the shell inside a bundle.
#include "core/config/Bundle.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace oriole {
namespace {

namespace fs = std::filesystem;

class LocateBundleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* saved = g_getenv("ORIOLE_BUNDLE")) saved_ = saved;
        g_unsetenv("ORIOLE_BUNDLE");
    }
    void TearDown() override {
        if (saved_) g_setenv("ORIOLE_BUNDLE", saved_->c_str(), TRUE);
    }

  private:
    std::optional<std::string> saved_;
};

TEST_F(LocateBundleTest, TheProgramsPathNamesTheBundleAroundIt) {
    const fs::path cwd = fs::current_path();
    struct Case {
        std::string invokedAs;
        fs::path bundle;
    };
    const Case cases[] = {
        {"/opt/Notes.app/Contents/bin/oriole", "/opt/Notes.app"},
        {"/opt/Notes.app/Contents/bin/../bin/oriole", "/opt/Notes.app"},
        {"Notes.app/Contents/bin/oriole", cwd / "Notes.app"},
        {"./Contents/bin/notes", cwd},
        {"oriole", ""},  // found on PATH: no place of its own
        {"/usr/bin/oriole", ""},
        {"/opt/Notes.app/bin/oriole", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(locateBundle("", c.invokedAs), c.bundle) << c.invokedAs;
}

TEST_F(LocateBundleTest, NamedBundleAndEnvironmentComeFirst) {
    const std::string program = "/opt/Notes.app/Contents/bin/oriole";
    EXPECT_EQ(locateBundle("/given.app", program), fs::path("/given.app"));
    g_setenv("ORIOLE_BUNDLE", "/env.app", TRUE);
    EXPECT_EQ(locateBundle("", program), fs::path("/env.app"));
}

}  // namespace
}  // namespace oriole
