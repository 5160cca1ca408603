#include "bridge/BridgeObject.h"
#include "bridge/BridgeProbe.h"
#include "bridge/BridgeServer.h"
#include "bridge/Path.h"
#include "bridge/WebViewDelegate.h"

#include <gtest/gtest.h>

namespace oriole::bridge {
namespace {

TEST(BridgeNaming, DefaultScriptNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"set_DragDropAllowCalculateFolderSize:", "set$_DragDropAllowCalculateFolderSize_"},
        {"printInfo", "printInfo"},
        {"setSelNameList:", "setSelNameList_"},
        {"a:b:c:", "a_b_c_"},
        {"cost$:", "cost$$_"},
        {"__copy:with:", "$_$_copy_with_"},
        {"", ""},
    };
    for (const auto& [selector, name] : cases) EXPECT_EQ(defaultScriptName(selector), name);
}

TEST(BridgeNaming, PathTableAndDefaults) {
    const Value description = Path().bridgeClass().describe();
    std::map<std::string, std::string> byName;
    for (const auto& entry : description["methods"]) byName[entry[0]] = entry[1];
    EXPECT_EQ(byName["getNewTempFilePath"], "getATempFilePath:");
    EXPECT_EQ(byName["pathIsExist"], "checkPathisExists:");
    EXPECT_EQ(byName["homeDir"], "path_get_homeDir");
    EXPECT_EQ(byName["appDataHomeDir"], "getAppDataHomeDir");
    EXPECT_EQ(byName["getUpdateEnvString"], "update_env_string:");
    EXPECT_EQ(byName["printInfo"], "printInfo");
    EXPECT_EQ(byName["selNameList"], "selNameList");
    EXPECT_EQ(byName["setSelNameList_"], "setSelNameList:");
    EXPECT_FALSE(byName.count("getATempFilePath_"));
    EXPECT_TRUE(description["properties"].empty());
}

class BridgeServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        BridgeProbe::registerMember();
        delegate_ = std::make_shared<WebViewDelegate>(std::weak_ptr<ScriptTarget>(), nullptr);
        server().registerPage(7, delegate_.get());
    }
    void TearDown() override { server().unregisterPage(7); }
    static BridgeServer& server() { return BridgeServer::shared(); }
    static Value ask(const Value& request) { return Value::parse(server().handle(request.dump())); }

    std::shared_ptr<WebViewDelegate> delegate_;
};

TEST_F(BridgeServerTest, RootMembersAndCalls) {
    const Value root = ask({{"op", "root"}, {"page", 7}})["result"];
    ASSERT_EQ(root["class"], "WebViewDelegate");
    const Value probe = ask({{"op", "get"}, {"page", 7}, {"obj", root["$obj"]}, {"key", "probe"}});
    const auto id = probe["result"]["$obj"];
    EXPECT_EQ(
        ask({{"op", "call"}, {"page", 7}, {"obj", id}, {"sel", "noop"}, {"args", Value::array()}}),
        Value::object());
    const Value args = Value::array({Value{{"a", {1, 2}}, {"d", {{"$date", 5}}}}});
    EXPECT_EQ(
        ask({{"op", "call"}, {"page", 7}, {"obj", id}, {"sel", "echo:"}, {"args", args}})["result"],
        args[0]);
    // The same object always has the same handle.
    EXPECT_EQ(ask({{"op", "get"}, {"page", 7}, {"obj", root["$obj"]}, {"key", "probe"}}), probe);
}

TEST_F(BridgeServerTest, FunctionsNobodyKeptAreReleased) {
    const Value root = ask({{"op", "root"}, {"page", 7}})["result"];
    const auto id = ask(
        {{"op", "get"}, {"page", 7}, {"obj", root["$obj"]}, {"key", "probe"}})["result"]["$obj"];
    const Value answer = ask({{"op", "call"},
                              {"page", 7},
                              {"obj", id},
                              {"sel", "echo:"},
                              {"args", {{{"f", {{"$fn", 11}}}, {"g", {{{"$fn", 12}}}}}}}});
    EXPECT_EQ(answer["release"], Value::array({11, 12}));
}

TEST_F(BridgeServerTest, BadRequestsAnswerErrors) {
    const char* requests[] = {
        "not json",
        "[1]",
        R"({"op":"describe","class":"Nope"})",
        R"({"op":"root","page":99})",
        R"({"op":"call","page":7})",
        R"({"op":"call","page":7,"obj":424242,"sel":"x"})",
        R"({"op":"call","page":"7"})",
        R"({"op":"frobnicate","page":7})",
    };
    for (const char* request : requests) {
        const Value answer = Value::parse(server().handle(request));
        EXPECT_TRUE(answer.contains("error")) << request;
    }
    const Value root = ask({{"op", "root"}, {"page", 7}})["result"];
    const Value hidden =
        ask({{"op", "call"}, {"page", 7}, {"obj", root["$obj"]}, {"sel", "member:"}});
    EXPECT_TRUE(hidden.contains("error"));
}

}  // namespace
}  // namespace oriole::bridge
