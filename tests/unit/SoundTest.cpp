// `Sound` on the fake desktop: what plays, the completion records in `pending`, and which
// function each finished sound calls with which argument.
#include "FakeDesktop.h"
#include "ScriptTestSupport.h"
#include "TestContext.h"
#include "UtilsTestSupport.h"
#include "bridge/Sound.h"
#include "bridge/WebViewDelegate.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace oriole::bridge {
namespace {

using nlohmann::json;
using testing::FakeDesktop;

// Script functions the page passed: each call is recorded under the function's id.
struct RecordingFunction : ScriptFunction {
    // Holds a reference to the host's call map, so the host must outlive every function it hands
    // out.
    RecordingFunction(std::uint64_t id, std::map<std::uint64_t, std::vector<json>>& calls)
        : id(id), calls(calls) {}
    bool isFunction() const override { return true; }
    // The argument vector is stored as one JSON array per call, which is why the expectations are
    // arrays such as ["bell"].
    std::optional<json> call(const std::vector<json>& args) override {
        calls[id].push_back(args);
        return json();
    }
    std::uint64_t id;
    std::map<std::uint64_t, std::vector<json>>& calls;
};

struct FunctionHost : testing::FakeHost {
    // Each kept function is a new recorder for the id it was given, all writing into this host's
    // single `calls` map.
    std::shared_ptr<ScriptFunction> keptFunction(std::uint64_t id) override {
        return std::make_shared<RecordingFunction>(id, calls);
    }
    std::map<std::uint64_t, std::vector<json>> calls;
};

// Marker object the bridge turns into a kept function; the tests expect calls under the same id,
// as fn(3) leads to calls[3].
json fn(std::uint64_t id) {
    return {{"$fn", id}};
}

class SoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The sound file has to exist before Sound is created and before "sounds/ding.ogg" is
        // played.
        testing::writeFile(bundle.resources() / "sounds" / "ding.ogg", "ogg");
        sound = std::static_pointer_cast<Sound>(Sound::create(root));
        ASSERT_NE(sound, nullptr);
    }
    // Looks the script name up as a selector, failing the test if it is unknown, and invokes it
    // with `root` as the delegate.
    void call(const std::string& scriptName, const Args& args) {
        const auto selector = sound->bridgeClass().selectorForScriptName(scriptName);
        ASSERT_TRUE(selector) << scriptName;
        CallContext context;
        context.delegate = &root;
        sound->bridgeClass().invoke(*sound, *selector, args, context);
    }
    // Only the descriptions the fake player recorded, such as "file:<full path>" or "name:bell".
    std::vector<std::string> played() const {
        std::vector<std::string> what;
        for (const auto& p : desktop.soundPlayer.played) what.push_back(p.what);
        return what;
    }

    testing::ScratchBundle bundle;
    FakeDesktop desktop;
    FunctionHost host;
    std::shared_ptr<testing::RecordingTarget> target = std::make_shared<testing::RecordingTarget>();
    // Declared after `desktop`, `host` and `target` because it takes them, so they are built
    // first.
    WebViewDelegate root{target, &host, testAppContext(&desktop)};
    std::shared_ptr<Sound> sound;
};

TEST_F(SoundTest, ResourcesAndSystemSoundsPlayAndUnknownOnesDoNot) {
    call("play", {"sounds/ding.ogg"});
    // A missing file, a path that climbs out with "..", and playSystem with no argument never
    // reach the player. An unknown system name does reach it, but is refused there.
    call("play", {"sounds/none.ogg"});
    call("play", {"../sounds/ding.ogg"});
    call("playSystem", {"bell"});
    call("playSystem", {"no-such-sound"});
    call("playSystem", {});
    const std::string file = "file:" + (bundle.resources() / "sounds" / "ding.ogg").string();
    EXPECT_EQ(played(), (std::vector<std::string>{file, "name:bell"}));
    EXPECT_EQ(desktop.soundPlayer.refused, std::vector<std::string>{"no-such-sound"});
    EXPECT_TRUE(sound->pending.empty());
}

TEST_F(SoundTest, OverlappingSoundsEachCallTheirOwnFunctionOnceWithTheirName) {
    call("playSystemWithCB", {"bell", fn(1)});
    call("playSystemWithCB", {"complete", fn(2)});
    call("playWithCB", {"sounds/ding.ogg", fn(3)});
    EXPECT_EQ(sound->pending.size(), 3u);
    // The indices follow the order the sounds started in. Finishing out of order (second, first,
    // third) shows that each record belongs to its own sound and is not taken first-in first-out.
    desktop.soundPlayer.finish(1);
    desktop.soundPlayer.finish(0);
    desktop.soundPlayer.finish(2);
    desktop.soundPlayer.finish(1);  // a second report of the same sound calls nothing
    // A system sound calls with its name; a file with no argument.
    EXPECT_EQ(
        host.calls,
        (std::map<std::uint64_t, std::vector<json>>{
            {1, {json::array({"bell"})}}, {2, {json::array({"complete"})}}, {3, {json::array()}}}));
    EXPECT_TRUE(sound->pending.empty());
}

TEST_F(SoundTest, UndefinedPlaysWithoutARecordAndOtherNonFunctionsPlayNothing) {
    // The "$undefined" marker and a missing argument both play with no record kept.
    call("playWithCB", {"sounds/ding.ogg", json{{"$undefined", 1}}});
    call("playSystemWithCB", {"bell"});  // a missing function is undefined
    EXPECT_EQ(played().size(), 2u);
    EXPECT_TRUE(sound->pending.empty());
    // null, text, a number and an empty object are not functions, so the sound does not play at
    // all and `played()` stays at 2.
    for (const json& notFunction : {json(nullptr), json("cb"), json(3), json::object()}) {
        call("playSystemWithCB", {"bell", notFunction});
        call("playWithCB", {"sounds/ding.ogg", notFunction});
    }
    EXPECT_EQ(played().size(), 2u);
    EXPECT_TRUE(sound->pending.empty());
}

TEST_F(SoundTest, ASoundThatCannotPlayKeepsNoRecordAndNeverCalls) {
    // When playing fails, neither the unknown system name nor the missing file leaves a record,
    // and so neither can call back later.
    call("playSystemWithCB", {"no-such-sound", fn(1)});
    call("playWithCB", {"sounds/none.ogg", fn(2)});
    EXPECT_TRUE(sound->pending.empty());
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(SoundTest, ASoundFinishingAfterItsObjectWentCallsNothing) {
    call("playSystemWithCB", {"bell", fn(1)});
    // The Sound object is gone before its sound finishes; the finish report must not reach the
    // page function.
    sound.reset();
    desktop.soundPlayer.finish(0);
    EXPECT_TRUE(host.calls.empty());
}

}  // namespace
}  // namespace oriole::bridge
