/*
 * Checks CallbackDelegate, which converts values between the page's tagged JSON and native JSON
 * and calls a script function through the ScriptFunction interface. FakeFunction records each
 * argument list it receives and answers a preset result. The tests cover both conversion
 * directions, how arguments and results are converted around a call, and the cases where there is
 * no usable function.
 */
#include "ScriptTestSupport.h"
#include "core/script/CallbackDelegate.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace oriole {
namespace {

using nlohmann::json;
using testing::LogCapture;

class FakeFunction : public ScriptFunction {
  public:
    // What isFunction reports; false makes the delegate skip the call.
    bool function = true;
    std::optional<json> result = json(nullptr);
    // One entry per call, in order, holding the arguments as received.
    std::vector<std::vector<json>> calls;

    bool isFunction() const override { return function; }
    std::optional<json> call(const std::vector<json>& args) override {
        calls.push_back(args);
        return result;
    }
};

// An empty context that the delegate only stores and hands back.
struct FakeContext : ScriptContext {};

TEST(CallbackDelegateTest, ScriptToNative) {
    // Only booleans, numbers, strings and null convert to native values, with 3 coming back as
    // 3.0; objects, arrays and each tagged value become null.
    const std::pair<json, json> cases[] = {
        {true, true},
        {3, 3.0},
        {-2.5, -2.5},
        {"text", "text"},
        {nullptr, nullptr},
        {{{"$undefined", 1}}, nullptr},
        {{{"a", 1}}, nullptr},
        {json::array({1}), nullptr},
        {{{"$date", 5}}, nullptr},
        {{{"$fn", 2}}, nullptr},
        {{{"$obj", 3}, {"class", "MenuItemProxy"}}, nullptr},
    };
    for (const auto& [value, native] : cases) {
        const json converted = CallbackDelegate::objectFromValue(value);
        EXPECT_EQ(converted, native) << value.dump();
        // The type is compared as well, since json treats 3 and 3.0 as equal.
        EXPECT_EQ(converted.type(), native.type()) << value.dump();
    }
    LogCapture log;
    // A binary value is no script type, so it becomes null and a line is logged.
    EXPECT_TRUE(CallbackDelegate::objectFromValue(json::binary({1})).is_null());
    EXPECT_TRUE(log.contains("Invalid JavaScript type"));
}

TEST(CallbackDelegateTest, NativeToScript) {
    // Numbers and booleans become doubles (true is 1.0), $date tags keep their tag with a double
    // value, and objects and arrays convert each element.
    const std::pair<json, json> cases[] = {
        {nullptr, nullptr},
        {"text", "text"},
        {7, 7.0},
        {true, 1.0},
        {false, 0.0},
        {{{"$date", 1700000000000}}, {{"$date", 1700000000000.0}}},
        {{{"k", {{"n", 1}, {"d", {{"$date", 0}}}}}},
         {{"k", {{"n", 1.0}, {"d", {{"$date", 0.0}}}}}}},
        {json::array({"a", false, json::array()}), json::array({"a", 0.0, json::array()})},
    };
    for (const auto& [native, value] : cases) {
        const json converted = CallbackDelegate::valueFromObject(native);
        EXPECT_EQ(converted, value) << native.dump();
        if (native.is_number() || native.is_boolean()) {
            EXPECT_TRUE(converted.is_number_float());
        }
    }
    LogCapture log;
    // An element that cannot be converted becomes an $undefined tag, so the array keeps its
    // length.
    EXPECT_EQ(CallbackDelegate::valueFromObject(json::array({json::binary({1})})),
              json::array({{{"$undefined", 1}}}));
    EXPECT_TRUE(log.contains("Warning: unknown object type for: "));
}

TEST(CallbackDelegateTest, CallsConvertArgumentsAndResult) {
    auto function = std::make_shared<FakeFunction>();
    auto context = std::make_shared<FakeContext>();
    auto delegate = CallbackDelegate::initWithContext(context, function);
    ASSERT_TRUE(delegate);
    EXPECT_EQ(delegate->context, context);

    function->result = json("answer");
    // Arguments are converted as valueFromObject does before the call: 2 becomes 2.0, and true
    // inside an object becomes 1.0.
    EXPECT_EQ(delegate->callWithParams({"title", 2, {{"k", true}}, {{"$date", 1500}}}), "answer");
    ASSERT_EQ(function->calls.size(), 1u);
    EXPECT_EQ(function->calls[0],
              (std::vector<json>{"title", 2.0, {{"k", 1.0}}, {{"$date", 1500.0}}}));

    function->result = json({{"an", "object"}});
    // An object result is not passed back; the call answers null.
    EXPECT_TRUE(delegate->call().is_null());
    // call() with no arguments hands the function an empty list.
    EXPECT_TRUE(function->calls[1].empty());
    function->result = std::nullopt;  // the page is gone
    EXPECT_TRUE(delegate->call().is_null());
}

TEST(CallbackDelegateTest, NoFunctionNoCall) {
    // With no function, no delegate is made.
    EXPECT_FALSE(CallbackDelegate::initWithContext(std::make_shared<FakeContext>(), nullptr));

    auto notAFunction = std::make_shared<FakeFunction>();
    notAFunction->function = false;
    CallbackDelegate delegate(nullptr, notAFunction);
    // A value that is not a function is never called, and the answer is null.
    EXPECT_TRUE(delegate.callWithParams({"x"}).is_null());
    EXPECT_TRUE(notAFunction->calls.empty());

    LogCapture log;
    // With no function at all, calling logs that a callback is required.
    CallbackDelegate missing(nullptr, nullptr);
    EXPECT_TRUE(missing.call().is_null());
    EXPECT_TRUE(log.contains("Callback required"));
}

}  // namespace
}  // namespace oriole
