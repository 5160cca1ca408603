// The window member's tasks: plug-in bundles shipped inside the application bundle
// (execTask) and task classes compiled into the shell (execBuildInTask). Both answer the
// page's `callback` at once; results that come later reach the page through the window's
// callback service, the delegate every plug-in and task is handed.
#pragma once

#include "bridge/BridgeObject.h"
#include "core/plugins/PluginBundle.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace oriole::bridge {

class Window;

class WindowTasks {
  public:
    using Owner = Window;
    static WindowTasks& of(Window& window);
    /// Adds execTask: and execBuildInTask: to the window's class.
    static void addOperations(BridgeClass& cls);

    explicit WindowTasks(Window& owner) : owner_(owner) {}
    WindowTasks(const WindowTasks&) = delete;
    WindowTasks& operator=(const WindowTasks&) = delete;

    /// Loads the plug-in bundle `taskToolPath` names under the application bundle's Contents
    /// folder, hands its class the context and runs its entry point on this (the main) thread.
    void execTask(const Options& options);
    /// Hands the context to the shared object of a task class compiled into the shell and runs
    /// its method dispatcher on the background pool, when `useThread` is set.
    void execBuildInTask(const Options& options);

    /// `taskToolPath` with every "/plugin/" and then every "/Plugin/" made "/PlugIns/", when it
    /// starts with "/plugin/" or "/Plugin"; otherwise unchanged.
    static std::string normalisedTaskToolPath(const std::string& taskToolPath);

    /// Full bundle path text -> loaded bundle.
    std::map<std::string, std::shared_ptr<PluginBundle>> pluginBundlePath2BundelTaskDic;
    /// The bundle chosen most recently, and its full path ("" and none at first).
    std::string lastPluginBundlePath;
    std::shared_ptr<PluginBundle> lastBundleTask;

  private:
    /// The options of execTask, as the plug-in receives them (values as JSON text).
    struct ExecTaskOptions {
        std::string taskToolPath;
        std::string packageMode;
        std::string bundleClassName;
        std::optional<std::string> arguments;  // none when the page gave none
        std::string callMethod;
        std::string passBack;
        /// Raises BadValue for an option of the wrong kind.
        static ExecTaskOptions from(const Value& options);
    };

    /// Looks the class up in the bundle, hands it the context and calls its entry point;
    /// records `result` or `error` in `answer`.
    void runBundle(PluginBundle& bundle, const std::string& bundlePath, const ExecTaskOptions& task,
                   Value& answer);
    /// The bundle at `bundlePath` (`contents` being the folder it must lie in): the last one,
    /// a cached one or a newly opened one; nullptr when nothing loadable is there.
    std::shared_ptr<PluginBundle> chooseBundle(const std::string& bundlePath,
                                               const std::string& contents);
    /// The window's callback service as plug-ins see it, made on first use.
    const OrioleDelegate* pluginDelegate();

    Window& owner_;
    const OrioleDelegate* pluginDelegate_ = nullptr;
};

}  // namespace oriole::bridge
