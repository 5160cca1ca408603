// Task classes compiled into the shell, run by the page with oriole.window.execBuildInTask: a
// registry of classes by name, each answering one shared task object whose optional
// operations the shell calls through the guarded call.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace oriole {

class LibCallbackService;

/// The operations a task object may implement.
enum class TaskOperation { setMyDelegate, setMyPassback, setMyLifecycle, callMethodWithArgv };

class BuildInTask {
  public:
    virtual ~BuildInTask() = default;
    /// Whether the object implements `operation`; the shell calls only those it implements.
    virtual bool respondsTo(TaskOperation operation) const = 0;

    // Main thread. The last call's values win.
    virtual void setMyDelegate(std::weak_ptr<LibCallbackService> delegate) {}
    virtual void setMyPassback(const nlohmann::json& passBack) {}
    virtual void setMyLifecycle(const std::string& lifecycle) {}
    /// callMethod:WithArgv:, on a worker of the background pool: concurrently with the main
    /// thread and with other calls. `argv` is none when the page gave no arguments.
    virtual void callMethod(const std::string& method, const std::optional<nlohmann::json>& argv) {}
};

/// A task class: its name and its getShareInstance (the shared object, or nullptr).
struct BuildInTaskClass {
    const char* name;
    std::shared_ptr<BuildInTask> (*getShareInstance)();
};

/// The task class named `name` among those compiled into the shell, or nullptr.
const BuildInTaskClass* buildInTaskClassNamed(const std::string& name);

}  // namespace oriole
