/*
 * Checks how Utils picks the user's language: the stored userLanguage first, then the first entry
 * of a stored AppleLanguages list, then languages built from the LANGUAGE environment variable.
 * The fixture clears both stored keys before and after each test, so stored values don't carry
 * over between tests.
 */
#include "UtilsTestSupport.h"
#include "core/Utils.h"
#include "core/store/DefaultsStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace oriole {
namespace {

using oriole::testing::ScratchBundle;
using ::testing::ElementsAre;

class UtilsLanguage : public ::testing::Test {
  protected:
    void SetUp() override {
        defaults_.remove("userLanguage");
        defaults_.remove("AppleLanguages");
        defaults_.synchronize();
    }
    // Reuses SetUp so that nothing a test stores outlives it.
    void TearDown() override { SetUp(); }

    ScratchBundle bundle_;
    Utils& u_ = Utils::sharedInstance();
    DefaultsStore& defaults_ = DefaultsStore::standard();
};

TEST_F(UtilsLanguage, UserLanguageFallsBackToTheFirstPreferredOneAndKeepsIt) {
    defaults_.set("AppleLanguages", nlohmann::json{"fr-FR", "en"});
    EXPECT_EQ(u_.curAppleLanguage(), "fr-FR");
    EXPECT_EQ(u_.curAppleSupportLanguagesJSONString(), R"(["fr-FR","en"])");
    EXPECT_EQ(u_.curUserLanguage(), "fr-FR");
    EXPECT_EQ(defaults_.stringForKey("userLanguage"), "fr-FR");
    // Saved at once: a fresh store on the same file sees it.
    EXPECT_EQ(DefaultsStore(defaults_.file()).stringForKey("userLanguage"), "fr-FR");

    EXPECT_TRUE(u_.setUserLanguage("de"));
    EXPECT_EQ(u_.curUserLanguage(), "de");
    // An empty language is refused, and the stored value stays as it was.
    EXPECT_FALSE(u_.setUserLanguage(""));
    EXPECT_EQ(defaults_.stringForKey("userLanguage"), "fr-FR");
    EXPECT_TRUE(u_.setUserLanguage("fr-FR"));
}

TEST_F(UtilsLanguage, PreferredLanguagesComeFromTheLocaleWithoutAStoredList) {
    const char* saved = g_getenv("LANGUAGE");
    const std::string previous = saved ? saved : "";
    // Each LANGUAGE value is a colon-separated list. Codeset and @modifier parts are dropped,
    // en_US and de_AT add their base language after them, zh_TW and zh_CN map to script tags, and
    // C means en.
    const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
        {"zh_TW:en_US.UTF-8", {"zh-Hant", "en-US", "en"}},
        {"zh_CN.UTF-8", {"zh-Hans"}},
        {"de_AT@euro:fr", {"de-AT", "de", "fr"}},
        {"C", {"en"}},
    };
    for (const auto& [language, codes] : rows) {
        g_setenv("LANGUAGE", language.c_str(), TRUE);
        EXPECT_EQ(u_.appleLanguages(), codes) << language;
    }
    g_setenv("LANGUAGE", "pt_BR", TRUE);
    EXPECT_EQ(u_.curUserLanguage(), "pt-BR");
    // LANGUAGE is restored, or removed if it was unset before, so later tests see the environment
    // they started with.
    if (saved)
        g_setenv("LANGUAGE", previous.c_str(), TRUE);
    else
        g_unsetenv("LANGUAGE");
}

}  // namespace
}  // namespace oriole
