// Utils made from explicit services, as `main` makes it, and sharedInstance() answering the
// installed context's Utils.
#include "UtilsTestSupport.h"
#include "core/AppContext.h"
#include "core/Utils.h"
#include "core/store/DefaultsStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace oriole {
namespace {

using oriole::testing::makeScratchDir;
using oriole::testing::writeFile;
using ::testing::ElementsAre;

class UtilsContext : public ::testing::Test {
  protected:
    UtilsContext() : root_(makeScratchDir()) {
        writeFile(root_ / "Own.app" / "Contents" / "Info.json",
                  R"({"CFBundleName":"Own","CFBundleIdentifier":"org.oriole.Own"})");
        std::string error;
        bundle_ = Bundle::open(root_ / "Own.app", error);
    }
    ~UtilsContext() override {
        AppContext::install(nullptr);
        Utils::resetForTesting();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    std::filesystem::path root_;
    std::optional<Bundle> bundle_;
    DefaultsStore defaults_{root_ / "defaults.json"};
};

TEST_F(UtilsContext, ServicesAnswerForTheBundleStoreAndArgumentsGiven) {
    ASSERT_TRUE(bundle_);
    Utils utils(*bundle_, defaults_, {"/usr/bin/oriole", "--bundle", "Own.app"});
    EXPECT_EQ(utils.getAppName(), "Own");
    EXPECT_EQ(utils.getAppIdentifier(), "org.oriole.Own");
    EXPECT_EQ(utils.path_get_application(), bundle_->path().string());
    EXPECT_EQ(utils.update_env_string("${APP_ID}/x"), "org.oriole.Own/x");
    EXPECT_THAT(utils.getAppArgv(), ElementsAre("--bundle", "Own.app"));
    EXPECT_FALSE(utils.webUIDir);

    // Languages live in the store it was given, not in the standard one.
    EXPECT_TRUE(utils.setUserLanguage("de"));
    EXPECT_EQ(defaults_.stringForKey("userLanguage"), "de");
}

TEST_F(UtilsContext, SharedInstanceAnswersTheInstalledContext) {
    ASSERT_TRUE(bundle_);
    Utils utils(*bundle_, defaults_, {"/usr/bin/oriole"});
    AppContext context;
    context.utils = &utils;
    AppContext::install(&context);
    EXPECT_EQ(&Utils::sharedInstance(), &utils);
    Utils::setLaunchArguments({"/usr/bin/oriole", "x"});
    EXPECT_THAT(Utils::sharedInstance().getAppArgv(), ElementsAre("x"));

    AppContext::install(nullptr);
    EXPECT_NE(&Utils::sharedInstance(), &utils);
    EXPECT_THAT(utils.getAppArgv(), ElementsAre("x"));
    Utils::setLaunchArguments({});
}

}  // namespace
}  // namespace oriole
