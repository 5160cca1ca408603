/*
 * Tests how Utils finds and reads the main configuration from a temporary TestBundle whose log
 * lines the tests inspect. Entries from BootStrapList in public/tao.json are used first; otherwise
 * public/project.json is read, and public/package.json only when project.json is missing,
 * searching a custom public directory from the info dictionary before the bundle. Nothing is
 * cached: each query reads the files again, and a parse error is logged again only when the file's
 * content changes. Tests that give an info dictionary write their files and then call activate.
 */
#include "TestBundle.h"
#include "core/Utils.h"
#include "core/config/JsonFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace oriole {
namespace {

using oriole::testing::TestBundle;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Builds the exact log line expected for a candidate file that does not exist.
std::string notExist(const std::filesystem::path& p) {
    return "(" + p.string() + ") not exist.";
}

TEST(MainConfig, NothingFoundLogsBothCandidatesAndNil) {
    TestBundle bundle;
    // With no files, the query gives nothing and logs both candidates, project before package,
    // then "mainconfigDic = nil".
    EXPECT_FALSE(Utils::sharedInstance().getMainconfigDic());
    const auto pub = bundle.resources() / "public";
    EXPECT_THAT(bundle.logLines(),
                ElementsAre(notExist(pub / "project.json"), notExist(pub / "package.json"),
                            "mainconfigDic = nil"));
}

TEST(MainConfig, BootstrapListSkipsMissingNonStringEmptyAndNonObjectEntries) {
    TestBundle bundle;
    const auto array = bundle.writeResource("conf/array.json", "[1, 2]");
    const auto good = bundle.writeResource("conf/good.json", R"({"AppExInfo": {"size": [1, 2]}})");
    bundle.writeResource("public/project.json", R"({"from": "project"})");
    // The list holds a missing file, a number, an empty string, an array, a file containing an
    // array, and a "${BUNDEL_RESOURCE}" path that expands to the resources directory.
    bundle.writeResource(
        "public/tao.json",
        nlohmann::json{{"BootStrapList",
                        {bundle.resources().string() + "/conf/missing.json", 42, "",
                         nlohmann::json::array({"x"}), array, "${BUNDEL_RESOURCE}/conf/good.json"}}}
            .dump());
    auto config = Utils::sharedInstance().getMainconfigDic();
    ASSERT_TRUE(config);
    // AppExInfo exists only in good.json, so the config came from the list rather than
    // project.json, and nothing was logged on the way.
    EXPECT_TRUE(config->contains("AppExInfo"));
    EXPECT_THAT(bundle.logLines(), IsEmpty());
    // The file list keeps non-empty strings only, in order and unexpanded, including entries whose
    // files are missing or are not objects.
    EXPECT_THAT(Utils::sharedInstance().getMainConfigJsonFileList(),
                ElementsAre(bundle.resources().string() + "/conf/missing.json", array,
                            "${BUNDEL_RESOURCE}/conf/good.json"));
}

TEST(MainConfig, BootstrapWithoutUsableEntryFallsBackToProjectJson) {
    TestBundle bundle;
    const auto array = bundle.writeResource("conf/array.json", "[]");
    // The only entry names a file that holds an array, which is not usable, so the query falls
    // back to project.json.
    bundle.writeResource("public/tao.json", nlohmann::json{{"BootStrapList", {array}}}.dump());
    bundle.writeResource("public/project.json", R"({"from": "project"})");
    auto config = Utils::sharedInstance().getMainconfigDic();
    ASSERT_TRUE(config);
    EXPECT_EQ((*config)["from"], "project");
}

TEST(MainConfig, InvalidProjectJsonHasNoFallbackToPackageJson) {
    TestBundle bundle;
    bundle.writeResource("public/project.json", "{ not json");
    bundle.writeResource("public/package.json", R"({"from": "package"})");
    // A project.json that exists but does not parse ends the search; package.json is not read.
    EXPECT_FALSE(Utils::sharedInstance().getMainconfigDic());
    const std::string project = (bundle.resources() / "public" / "project.json").string();
    const std::string error =
        "NSString JSONObject error: " + project + ": parse error at line 1, column 4: ";
    EXPECT_THAT(bundle.logLines(),
                ElementsAre(::testing::StartsWith(error), "mainconfigDic = nil"));

    // Every query reads the file again; its error is told once for each content it has.
    EXPECT_FALSE(Utils::sharedInstance().getMainconfigDic());
    EXPECT_THAT(bundle.logLines(), ElementsAre(::testing::StartsWith(error), "mainconfigDic = nil",
                                               "mainconfigDic = nil"));
    // New content brings a new error, logged with its own line and column.
    bundle.writeResource("public/project.json", "{\n  \"a\": }");
    EXPECT_FALSE(Utils::sharedInstance().getMainconfigDic());
    // Index 3 is the fourth line, after the first error and two nil lines.
    EXPECT_THAT(bundle.logLines().at(3),
                ::testing::StartsWith("NSString JSONObject error: " + project +
                                      ": parse error at line 2, column 8: "));
}

TEST(MainConfig, PackageJsonIsUsedWhenProjectJsonIsMissing) {
    TestBundle bundle;
    bundle.writeResource("public/package.json", R"({"from": "package"})");
    auto config = Utils::sharedInstance().getMainconfigDic();
    ASSERT_TRUE(config);
    EXPECT_EQ((*config)["from"], "package");
    // Only the missing project.json is logged; a successful load adds no nil line.
    EXPECT_THAT(bundle.logLines(),
                ElementsAre(notExist(bundle.resources() / "public" / "project.json")));
}

TEST(MainConfig, CustomPublicDirectoryIsSearchedBeforeTheBundle) {
    // ${BUNDLE} expands to the bundle path, so the custom directory is the web folder beside it.
    // Its package.json wins over the bundle's own project.json, and only the custom project.json
    // is logged as missing.
    TestBundle bundle(nlohmann::json{{"CFBundleName", "Test"},
                                     {"CFBrightmoorSpecPublicDirectory", "${BUNDLE}/../web"}});
    bundle.write(bundle.root().string() + "/web/public/package.json", R"({"from": "custom"})");
    bundle.writeResource("public/project.json", R"({"from": "bundle"})");
    bundle.activate();
    auto config = Utils::sharedInstance().getMainconfigDic();
    ASSERT_TRUE(config);
    EXPECT_EQ((*config)["from"], "custom");
    ASSERT_EQ(bundle.logLines().size(), 1u);
    EXPECT_THAT(bundle.logLines()[0], ::testing::EndsWith("/web/public/project.json) not exist."));
}

TEST(MainConfig, NoFindMainConfigKeyAnswersNoneWithoutReading) {
    // With this info key set, neither config is read or logged, even though project.json exists.
    TestBundle bundle(nlohmann::json{{"CFBundleAppleEnableNoFindMainConfigForApp", true}});
    bundle.writeResource("public/project.json", R"({"AppExInfo": {"enableHttpServer": true}})");
    bundle.activate();
    EXPECT_FALSE(Utils::sharedInstance().getMainconfigDic());
    EXPECT_FALSE(Utils::sharedInstance().getAppExConfigDic());
    EXPECT_THAT(bundle.logLines(), IsEmpty());
}

TEST(MainConfig, IsReReadAtEveryQueryAndDropsTopLevelNulls) {
    TestBundle bundle;
    // The top-level null is dropped from the result, and EnableIAP is read again on the next
    // query, so rewriting the file changes the answer.
    bundle.writeResource("public/project.json", R"({"AppExInfo": null, "EnableIAP": true})");
    auto first = Utils::sharedInstance().getMainconfigDic();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->contains("AppExInfo"));
    EXPECT_TRUE(Utils::sharedInstance().getIAP_set_enable());
    bundle.writeResource("public/project.json", R"({"EnableIAP": false})");
    EXPECT_FALSE(Utils::sharedInstance().getIAP_set_enable());
}

TEST(JsonFileLoader, AcceptsOnlyUtf8JsonObjects) {
    TestBundle bundle;
    struct Case {
        const char* name;
        std::string bytes;
        bool loads;
        // The JSON text parser's lines; text that is not UTF-8 never reaches it.
        std::vector<std::string> logged;
    } cases[] = {
        {"object", R"({"a": 1})", true, {R"(jsonObj = {"a":1})"}},
        {"array", "[1]", false, {"jsonObj = [1]"}},
        {"string", R"("text")", false, {"NSString JSONObject error: ", "jsonObj = (null)"}},
        {"broken", "{", false, {"NSString JSONObject error: ", "jsonObj = (null)"}},
        {"latin1", "{\"a\": \"caf\xe9\"}", false, {}},
        {"empty", "", false, {"NSString JSONObject error: ", "jsonObj = (null)"}},
    };
    for (const auto& c : cases) {
        const auto path = bundle.write(std::string("files/") + c.name + ".json", c.bytes);
        // The log is cleared after writing, so only the lines from this load are counted.
        bundle.clearLog();
        EXPECT_EQ(jsonDictionaryFromFile(path).has_value(), c.loads) << c.name;
        const auto lines = bundle.allLogLines();
        ASSERT_EQ(lines.size(), c.logged.size()) << c.name;
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_THAT(lines[i], HasSubstr(c.logged[i])) << c.name;
    }
    // A directory and a missing path both give nothing.
    EXPECT_FALSE(jsonDictionaryFromFile(bundle.root().string()));
    EXPECT_FALSE(jsonDictionaryFromFile(bundle.root().string() + "/absent.json"));
}

TEST(InfoDictionary, UrlGettersAndServerDefaults) {
    // "(null)" and "" in the info dictionary make the bundle URL getters give nothing, and "YES"
    // counts as true.
    TestBundle bundle(nlohmann::json{{"CFBundleName", "Test"},
                                     {"homePageURL", "https://a.example"},
                                     {"FAQURL", "(null)"},
                                     {"BuyURL", ""},
                                     {"EnableUseDebugHost", "YES"}});
    bundle.writeResource(
        "public/project.json",
        R"({"AppExInfo": {"FAQURL": "https://faq.example", "DebugServerAddress": "http://d"}})");
    bundle.activate();
    Utils& utils = Utils::sharedInstance();
    EXPECT_EQ(utils.getAppBundle_HomePageURL(), "https://a.example");
    EXPECT_FALSE(utils.getAppBundle_FAQURL());
    EXPECT_FALSE(utils.getAppBundle_BuyURL());
    EXPECT_FALSE(utils.getAppBundle_ReviewURL());
    EXPECT_TRUE(utils.getEnableUseDebugHost());
    // The ex_ getters read AppExInfo in project.json; a missing BuyURL gives an empty string, and
    // the release server has a non-empty default.
    EXPECT_EQ(utils.ex_getFAQURL(), "https://faq.example");
    EXPECT_EQ(utils.ex_getBuyURL(), "");
    EXPECT_EQ(utils.getDebugServer(), "http://d");
    EXPECT_FALSE(utils.getReleaseServer().empty());

    // Present addresses stand as they are, even empty; URLs are not rewritten.
    bundle.writeResource("public/project.json", R"({"AppExInfo": {"DebugServerAddress": "",
        "ReleaseServerAddress": " http://r/a b ", "HomePageURL": "not a url"}})");
    EXPECT_EQ(utils.getDebugServer(), "");
    EXPECT_EQ(utils.getReleaseServer(), " http://r/a b ");
    EXPECT_EQ(utils.ex_getHomePageURL(), "not a url");
}

}  // namespace
}  // namespace oriole
