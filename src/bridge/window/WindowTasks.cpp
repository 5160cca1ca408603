/*
 * Carries out two kinds of task. execTask runs the entry point, or a named method, of a plug-in
 * bundle found under the application bundle's Contents folder. execBuildInTask starts a task class
 * compiled into the shell on the background pool. execTask reads its options into ExecTaskOptions
 * (values as JSON text) and builds the bundle path. It then gets a bundle from chooseBundle (the
 * last one, one cached by path, or a newly opened one). runBundle then hands the bundle's class
 * the delegate, pass-back, lifecycle text and path before calling runWithArgv or the named method.
 * Both operations answer before returning; execTask catches every exception into its answer, while
 * a throw from runWithArgv ends the process.
 */
#include "bridge/window/WindowTasks.h"

#include "bridge/window/Window.h"
#include "core/config/Bundle.h"
#include "core/runtime/Log.h"
#include "core/runtime/MainQueue.h"
#include "core/script/JsonText.h"
#include "core/script/Reply.h"
#include "core/script/ValueConv.h"
#include "core/store/DefaultsStore.h"
#include "core/tasks/BuildInTask.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <optional>
#include <typeinfo>

namespace oriole::bridge {
namespace {

// The names used in log lines for the two operations.
constexpr const char* kExecTask = "-[Window execTask:]";
constexpr const char* kExecBuildInTask = "-[Window execBuildInTask:]";
// A fixed text handed unchanged to every plug-in class and built-in task as its lifecycle.
constexpr const char* kLifecycle = "DodivoDizuDOV";
// What a parent process sees of it is 3912 & 0xff.
constexpr int kRunWithArgvRaisedStatus = 3912;

// An exception with a name besides its reason (execBuildInTask's "panic").
class NamedException : public std::runtime_error {
  public:
    // Used for execBuildInTask's "panic", so that debugDescription shows that name instead of a
    // C++ type.
    NamedException(std::string name, const std::string& reason)
        : std::runtime_error(reason), name_(std::move(name)) {}
    const std::string& name() const { return name_; }

  private:
    std::string name_;
};

// An exception's debug description: its type and its description.
std::string debugDescription(const std::exception& e) {
    // A named exception is described by its own name instead of by its C++ type.
    if (const auto* named = dynamic_cast<const NamedException*>(&e))
        return named->name() + ": " + e.what();
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, which the unique_ptr frees; on failure (status not
    // 0) the raw mangled name is used. Example: std::runtime_error("bad") gives
    // "std::runtime_error: bad".
    const std::unique_ptr<char, decltype(&std::free)> type(
        abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), &std::free);
    return std::string(status == 0 && type ? type.get() : typeid(e).name()) + ": " + e.what();
}

// A text option: its default when absent; numbers and booleans as their text; any other kind
// raises BadValue.
std::string textOption(const Value& options, const char* key, const char* fallback) {
    // Absent takes the fallback; present goes through textValue, which may raise BadValue for the
    // wrong kind.
    return options.contains(key) ? textValue(options[key], key) : std::string(fallback);
}

// A value handed to plug-in code as JSON text. Deeper nesting than the shell reads anywhere
// is refused (serialising it would recurse that deep).
std::string jsonTextOf(const Value& value, const char* key) {
    // Nesting is checked before dump, so an overly deep value raises BadValue instead of
    // recursing.
    if (!jsonValueNestingWithin(value)) throw BadValue(std::string(key) + " is nested too deeply");
    return value.dump();
}

// `arguments`: its JSON text, or none when the page gave no arguments.
std::optional<std::string> argumentsText(const Value& options) {
    // Absent gives no text; a present null becomes "null".
    if (!options.contains("arguments")) return std::nullopt;
    return jsonTextOf(options["arguments"], "arguments");
}

std::optional<Value> argumentsValue(const Value& options) {
    if (!options.contains("arguments")) return std::nullopt;
    // The same depth rule applies, but the value stays a Value, because built-in tasks take it
    // unserialised.
    if (!jsonValueNestingWithin(options["arguments"]))
        throw BadValue("arguments is nested too deeply");
    return options["arguments"];
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement is never rewritten again;
    // "/plugin/a/plugin/b" becomes "/PlugIns/a/PlugIns/b".
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// An entry point raised while it ran: the application cannot go on with it.
[[noreturn]] void exitAfterRunWithArgvRaised(const PluginRaised& raised, DefaultsStore& defaults) {
    // The plug-in's raised name and reason go to the debug log before the error line.
    log::debug("{}: {}", raised.name(), raised.what());
    log::error("Can't found 'runWithArgv:' selector, system must exit...{} [Line {}] ", kExecTask,
               __LINE__);
    // What the page stored is kept; nothing else runs (other threads may hold any lock, so
    // the process ends without running exit handlers).
    try {
        // A failure while synchronizing is swallowed so the process still ends; the log is shut
        // down explicitly because _Exit runs no exit handlers.
        defaults.synchronize();
    } catch (...) {
    }
    log::shutdown();
    std::_Exit(kRunWithArgvRaisedStatus);
}

}  // namespace

// Defaults when absent: packageMode "bundle", bundleClassName "className", and "" for the tool
// path and method; any option of the wrong kind raises BadValue.
WindowTasks::ExecTaskOptions WindowTasks::ExecTaskOptions::from(const Value& options) {
    ExecTaskOptions task;
    task.taskToolPath = textOption(options, "taskToolPath", "");
    task.packageMode = textOption(options, "packageMode", "bundle");
    task.bundleClassName = textOption(options, "bundleClassName", "className");
    task.arguments = argumentsText(options);
    task.callMethod = textOption(options, "callMethod", "");
    // An absent passBack becomes the JSON text of an empty string, "\"\"", so the plug-in always
    // receives JSON text.
    task.passBack =
        options.contains("passBack") ? jsonTextOf(options["passBack"], "passBack") : "\"\"";
    // `useThread` is accepted and has no effect: the entry point always runs on this thread.
    return task;
}

WindowTasks& WindowTasks::of(Window& window) {
    return window.tasks();
}

void WindowTasks::addOperations(BridgeClass& c) {
    // execTask answers its own failures (the answer carries the error); execBuildInTask's end
    // it without an answer.
    c.op("execTask:", &WindowTasks::execTask)
        .doc(
            "Runs a plug-in bundle's entry point, or one of its methods, before answering; the "
            "callback receives what the entry point returned.")
        .option("callback", "callback", "receives the answer")
        .option("taskToolPath", "string",
                "the bundle inside the app's Contents folder, starting with a slash; /plugin/ "
                "reads as /PlugIns/",
                "")
        .option("packageMode", "string", "only \"bundle\" runs anything", "bundle")
        .option("bundleClassName", "string", "the class inside the bundle", "className")
        .option("arguments", "unknown", "handed to the entry point as JSON")
        .option("callMethod", "string",
                "a method to call instead of the entry point; its result is not answered", "")
        .option("passBack", "unknown", "handed to the plug-in, which returns it with its reports",
                "")
        .answer("success", "boolean", "true unless something raised an error")
        .answer("result", "unknown", "what the entry point returned")
        .answer("error", "string",
                "\"no execTaskResult\" when it returned nothing, else why it failed");
    c.op("execBuildInTask:", &WindowTasks::execBuildInTask)
        .onFailureNoAnswer(kExecBuildInTask)
        .doc(
            "Starts a task built into the app on a background thread; the callback hears at once "
            "that it was started.")
        .option("callback", "callback", "receives the answer")
        .option("useThread", "boolean", "the task runs only when true", false)
        .option("passBack", "unknown", "handed to the task, which returns it with its reports", "")
        .option("className", "string", "the built-in task's name", "className")
        .option("arguments", "unknown", "handed to the task's method")
        .option("callMethod", "string", "the task's method to call", "")
        .answer("success", "boolean", "always true; the task may still be running");
}

std::string WindowTasks::normalisedTaskToolPath(const std::string& taskToolPath) {
    std::string path = taskToolPath;
    // Only paths that begin with these prefixes are rewritten: "/plugin/X.bundle" becomes
    // "/PlugIns/X.bundle", while "/x/plugin/y" is left unchanged.
    if (path.starts_with("/plugin/") || path.starts_with("/Plugin")) {
        replaceAll(path, "/plugin/", "/PlugIns/");
        replaceAll(path, "/Plugin/", "/PlugIns/");
    }
    return path;
}

const OrioleDelegate* WindowTasks::pluginDelegate() {
    // Made on first use and reused for every later bundle of this window.
    if (!pluginDelegate_) pluginDelegate_ = makePluginDelegate(owner_.services_libCallbackObj);
    return pluginDelegate_;
}

std::shared_ptr<PluginBundle> WindowTasks::chooseBundle(const std::string& bundlePath,
                                                        const std::string& contents) {
    std::shared_ptr<PluginBundle> chosen;
    // The fast path: the same full path as the previous call reuses that bundle without a map
    // lookup.
    if (lastBundleTask && bundlePath == lastPluginBundlePath) {
        chosen = lastBundleTask;
    } else if (const auto it = pluginBundlePath2BundelTaskDic.find(bundlePath);
               it != pluginBundlePath2BundelTaskDic.end()) {
        chosen = it->second;
    } else {
        std::string why;
        // A failed open is logged only at debug level; execTask logs the error that names the tool
        // path.
        chosen = PluginBundle::bundleWithPath(bundlePath, contents, why);
        if (!chosen) log::debug("no plug-in bundle at {}: {}", bundlePath, why);
    }
    // The two "last" properties follow the most recent successful choice, so a later call
    // with this path runs this bundle, and a failed choice leaves them as they were.
    if (chosen) {
        lastBundleTask = chosen;
        lastPluginBundlePath = bundlePath;
        // emplace does not replace an existing entry, so for a bundle that came from the cache
        // this adds nothing.
        pluginBundlePath2BundelTaskDic.emplace(bundlePath, chosen);
    }
    return chosen;
}

void WindowTasks::execTask(const Options& given) {
    Value answer = {{"success", false}};
    // The Reply is declared outside the try so that the catch paths can still send; if reading the
    // callback option throws, the default-constructed Reply is the one used.
    Reply reply;
    try {
        const Value& options = given.values();
        reply = Reply(owner_.webView(), textOption(options, "callback", ""));
        const ExecTaskOptions task = ExecTaskOptions::from(options);

        const Bundle* bundle = owner_.app().bundle;
        // Example: a bundle at /opt/App with taskToolPath "/plugin/X.bundle" gives
        // "/opt/App/Contents/PlugIns/X.bundle"; with no bundle the path is just the normalised
        // tool path.
        const std::filesystem::path bundleDir = bundle ? bundle->path() : std::filesystem::path();
        const std::string contents = bundleDir.empty() ? "" : (bundleDir / "Contents").string();
        const std::string bundlePath = contents + normalisedTaskToolPath(task.taskToolPath);

        // Any mode other than "bundle" only logs, and the answer is still success with no result.
        if (task.packageMode != "bundle")
            log::info("... comeon soon{} [Line {}] ", kExecTask, __LINE__);
        else if (const auto plugin = chooseBundle(bundlePath, contents))
            runBundle(*plugin, bundlePath, task, answer);
        else
            log::error("can't find [{}] plugin{} [Line {}] ", task.taskToolPath, kExecTask,
                       __LINE__);
        // `success` becomes true whenever nothing escaped, even when no bundle was found or the
        // answer says "no execTaskResult".
        answer["success"] = true;
    } catch (const std::exception& e) {
        const std::string debug = debugDescription(e);
        log::error("{} [Line {}] {}", kExecTask, __LINE__, debug);
        // The error joins the reason with the debug description, for example "bad,
        // std::runtime_error: bad".
        answer["error"] = std::string(e.what()) + ", " + debug;
    } catch (...) {
        log::error("{} [Line {}] unknown exception", kExecTask, __LINE__);
        answer["error"] = "unknown exception, unknown exception";
    }
    reply.send(answer);
}

void WindowTasks::runBundle(PluginBundle& bundle, const std::string& bundlePath,
                            const ExecTaskOptions& task, Value& answer) {
    std::optional<PluginClass> cls;
    try {
        // A PluginError from the lookup ends the run with no `result` and no `error` in the
        // answer.
        cls = bundle.classNamed(task.bundleClassName);
    } catch (const PluginError& e) {
        log::error("error = {}{} [Line {}] ", e.what(), kExecTask, __LINE__);
        return;
    }
    // A missing class is no error: every guarded call below answers nothing.
    if (cls) {
        // All four setters share one try: if one raises, the later ones are skipped and the entry
        // point still runs.
        try {
            cls->setMyDelegate(pluginDelegate());
            cls->setMyPassback(task.passBack);
            cls->setMyLifecycle(kLifecycle);
            cls->setMySelfBundlePath(bundlePath);
        } catch (const PluginRaised& raised) {
            log::warn("{} [Line {}] 使用try..catch 来兼容老bundle", kExecTask, __LINE__);
            log::debug("{} {}: {}", cls->name(), raised.name(), raised.what());
        }
    }
    if (task.callMethod.empty()) {
        std::optional<Value> result;
        try {
            // With no class the result stays empty, so the answer carries "no execTaskResult".
            if (cls) result = cls->runWithArgv(task.arguments);
        } catch (const PluginRaised& raised) {
            // This never returns: a raise from the entry point ends the whole process.
            exitAfterRunWithArgvRaised(raised, *owner_.app().defaults);
        }
        if (result)
            answer["result"] = std::move(*result);
        else
            answer["error"] = "no execTaskResult";
    } else if (cls) {
        try {
            // The method's result is discarded, so the answer gets neither `result` nor `error` on
            // this path.
            cls->callMethod(task.callMethod, task.arguments);
        } catch (const PluginRaised&) {
            // What the dispatcher raises is its own business.
        }
    }
}

void WindowTasks::execBuildInTask(const Options& given) {
    const Value& options = given.values();
    Value answer = {{"success", false}};
    const Reply reply(owner_.webView(), textOption(options, "callback", ""));
    // Only a present true runs the task; boolValue raises for the wrong kind, which ends the
    // operation without an answer.
    const bool useThread =
        options.contains("useThread") && boolValue(options["useThread"], "useThread");
    // The pass-back stays a Value here; absent, it is the empty string.
    const Value passBack = options.contains("passBack") ? options["passBack"] : Value("");
    const std::string className = textOption(options, "className", "className");
    const std::optional<Value> arguments = argumentsValue(options);
    const std::string callMethod = textOption(options, "callMethod", "");

    // When useThread is false nothing runs, yet the page is still told success.
    if (useThread) {
        const BuildInTaskClass* cls = buildInTaskClassNamed(className);
        const std::shared_ptr<BuildInTask> task = cls ? cls->getShareInstance() : nullptr;
        // A missing class or shared instance throws; the operation is registered with no answer on
        // failure, so the page hears nothing.
        if (!task) throw NamedException("panic", "you don’t really want to known");
        // Each part of the context is handed over only when the task says it responds to that
        // operation.
        if (task->respondsTo(TaskOperation::setMyDelegate))
            task->setMyDelegate(owner_.services_libCallbackObj);
        if (task->respondsTo(TaskOperation::setMyPassback)) task->setMyPassback(passBack);
        if (task->respondsTo(TaskOperation::setMyLifecycle)) task->setMyLifecycle(kLifecycle);
        // The shared_ptr is captured by value, which keeps the task alive until the background job
        // ends; the answer below is sent before the method has run.
        runInBackground([task, callMethod, arguments] {
            if (task->respondsTo(TaskOperation::callMethodWithArgv))
                task->callMethod(callMethod, arguments);
        });
    }
    answer["success"] = true;
    reply.send(answer);
}

}  // namespace oriole::bridge
