/*
 * Exercises the startup task runner. perBuildTarget joins the build version text and a value into
 * one integer. processStartupTasks runs a delete_file task only when its condition, comparing a
 * stored default with the target, holds. All file access and the defaults store are injected
 * through StartupTaskServices, so the "deletion" is only recorded.
 */
#include "core/store/DefaultsStore.h"
#include "core/tasks/StartupTasks.h"

#include <gtest/gtest.h>

#include <random>

namespace oriole {
namespace {

using nlohmann::json;

TEST(StartupTasks, PerBuildTargetIsBuildThenValueReadAsAnInteger) {
    // The digits are concatenated and then read as an integer: "57" and 2 give "572", so 572; ""
    // and 7 give 7. "1.2" and 5 give "1.25", whose leading integer is 1. A value past the signed
    // 64-bit range clamps to INT64_MAX.
    EXPECT_EQ(perBuildTarget("57", 2), 572u);
    EXPECT_EQ(perBuildTarget("3", 1), 31u);
    EXPECT_EQ(perBuildTarget("", 7), 7u);
    EXPECT_EQ(perBuildTarget("1.2", 5), 1u);  // the leading integer of "1.25"
    EXPECT_EQ(perBuildTarget("99999999999999999999", 1), 9223372036854775807u);
}

TEST(StartupTasks, CompareOperatorsAgainstTheStoredValue) {
    // A random store identifier keeps this run's stored values apart from any other run.
    DefaultsStore::setStandardIdentifier("org.oriole.tasks-" +
                                         std::to_string(std::random_device{}()));
    DefaultsStore& store = DefaultsStore::standard();
    store.set("stored", 31);
    std::vector<std::string> ran;
    StartupTaskServices services;
    services.expand = [](const std::string& text) { return text; };
    services.buildVersion = [] { return std::string("3"); };
    // removeFile only records the path, so a non-empty `ran` means the task ran.
    services.removeFile = [&](const std::string& path) {
        ran.push_back(path);
        return true;
    };
    services.pathExists = [](const std::string&) { return false; };
    services.defaults = &store;
    // Stored 31 against targets 30, 31 and 32 (value 0, 1 and 2 on build 3).
    const struct {
        const char* op;
        // With build "3", values 0, 1 and 2 give targets 30, 31 and 32, and the condition reads as
        // stored op target. For example "<" holds only for 31 < 32. "=<" is not an operator and
        // never runs the task.
        bool below, equal, above;
    } cases[] = {{"<", false, false, true},  {">", true, false, false},  {"<=", false, true, true},
                 {">=", true, true, false},  {"==", false, true, false}, {"!=", true, false, true},
                 {"=<", false, false, false}};
    for (const auto& c : cases) {
        for (int value : {0, 1, 2}) {
            ran.clear();
            const json tasks = {
                {{"taskType", "delete_file"},
                 {"path", "p"},
                 {"conditions", {{{"key", "stored"}, {"op", c.op}, {"value", value}}}}}};
            processStartupTasks(
                &tasks, [](std::optional<int>) {}, services);
            // Picks the expected outcome for the target below, equal to, or above the stored 31.
            const bool expected = value == 0 ? c.below : value == 1 ? c.equal : c.above;
            EXPECT_EQ(!ran.empty(), expected) << c.op << " value " << value;
            store.set("stored", 31);  // a run that succeeded stored its target
        }
    }
}

}  // namespace
}  // namespace oriole
