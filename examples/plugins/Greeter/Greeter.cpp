// Greeter: an example plug-in (docs/plugins.md). Built as Greeter.bundle/Greeter.so; put the
// folder into an application bundle's Contents/PlugIns/ and call it from the page:
//
//   oriole.window.execTask(JSON.stringify({
//       taskToolPath: '/PlugIns/Greeter.bundle', bundleClassName: 'Greeter',
//       arguments: {name: 'Ada'}, callback: 'onGreeting'}));
//   // onGreeting({"success":true,"result":{"greeting":"Hello, Ada!", ...}})
//
//   oriole.window.execTask(JSON.stringify({
//       taskToolPath: '/PlugIns/Greeter.bundle', bundleClassName: 'Greeter',
//       callMethod: 'countdown', arguments: {from: 3}, passBack: 'onTick'}));
//   // later, from the plug-in's own thread: onTick({"tick":3}), onTick({"tick":2}),
//   // onTick({"tick":1}), onTick({"done":true})
//
// The class keeps what the shell hands it (the delegate, the page's passBack, the lifecycle tag
// and its bundle path) in process-wide state: the shell calls a class, not an object, so the
// last call's values win.
#include <oriole/plugin.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace {

using nlohmann::json;

struct State {
    std::mutex mutex;
    const OrioleDelegate* delegate = nullptr;
    json passBack = "";
    std::string lifecycle;
    std::string bundlePath;
};

State& state() {
    static State s;
    return s;
}

// Runs an entry point's body; a C++ exception becomes the interface's "raised" answer, as no
// exception may leave an entry point.
template <class Body>
OrioleStatus guarded(OrioleCall* call, Body&& body) {
    try {
        body();
        return ORIOLE_RETURNED;
    } catch (const std::exception& e) {
        call->raise(call, "GreeterException", e.what());
    } catch (...) {
        call->raise(call, "GreeterException", "unknown exception");
    }
    return ORIOLE_RAISED;
}

OrioleStatus setMyDelegate(OrioleCall*, const OrioleDelegate* delegate) {
    std::lock_guard lock(state().mutex);
    state().delegate = delegate;  // valid for the life of the process
    return ORIOLE_RETURNED;
}

OrioleStatus setMyPassback(OrioleCall* call, const char* passBackJson) {
    return guarded(call, [&] {
        json passBack = json::parse(passBackJson);
        std::lock_guard lock(state().mutex);
        state().passBack = std::move(passBack);
    });
}

OrioleStatus setMyLifecycle(OrioleCall* call, const char* lifecycle) {
    return guarded(call, [&] {
        std::lock_guard lock(state().mutex);
        state().lifecycle = lifecycle;
    });
}

OrioleStatus setMySelfBundlePath(OrioleCall* call, const char* bundlePath) {
    return guarded(call, [&] {
        std::lock_guard lock(state().mutex);
        state().bundlePath = bundlePath;
    });
}

// {"name": "Ada"} -> {"greeting": "Hello, Ada!", ...what the shell handed over}.
OrioleStatus runWithArgv(OrioleCall* call, const char* argvJson) {
    return guarded(call, [&] {
        const json argv = argvJson ? json::parse(argvJson) : json();
        std::string name = "world";
        if (argv.is_object() && argv.contains("name") && argv["name"].is_string())
            name = argv["name"].get<std::string>();
        std::lock_guard lock(state().mutex);
        const json result = {{"greeting", "Hello, " + name + "!"},
                             {"passBack", state().passBack},
                             {"lifecycle", state().lifecycle},
                             {"bundlePath", state().bundlePath}};
        call->returnValue(call, result.dump().c_str());
    });
}

// "countdown" with {"from": n} (1 to 100): reports {"tick": n} ... {"tick": 1}, then
// {"done": true}, from a thread of its own, to the script function the passBack names.
OrioleStatus callMethodWithArgv(OrioleCall* call, const char* method, const char* argvJson) {
    return guarded(call, [&] {
        if (std::string(method) != "countdown") throw std::runtime_error("no such method");
        const json argv = argvJson ? json::parse(argvJson) : json();
        int from = 3;
        if (argv.is_object() && argv.contains("from") && argv["from"].is_number_integer())
            from = std::clamp(argv["from"].get<int>(), 1, 100);
        const OrioleDelegate* delegate;
        std::string callback;
        {
            std::lock_guard lock(state().mutex);
            delegate = state().delegate;
            if (state().passBack.is_string()) callback = state().passBack.get<std::string>();
        }
        if (!delegate) throw std::runtime_error("no delegate");
        std::thread([delegate, callback, from] {
            for (int tick = from; tick >= 1; --tick) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const std::string info = json{{"tick", tick}}.dump();
                delegate->didPassBackInfo(delegate, "Greeter", info.c_str(), callback.c_str());
            }
            delegate->didPassBackInfo(delegate, "Greeter", R"({"done":true})", callback.c_str());
        }).detach();
    });
}

const OriolePluginClass kGreeter = {
    ORIOLE_PLUGIN_ABI_VERSION,
    sizeof(OriolePluginClass),
    setMyDelegate,
    setMyPassback,
    setMyLifecycle,
    setMySelfBundlePath,
    runWithArgv,
    callMethodWithArgv,
};

}  // namespace

extern "C" const OriolePluginClass* oriole_plugin_class(const char* name) {
    return std::string(name) == "Greeter" ? &kGreeter : nullptr;
}
