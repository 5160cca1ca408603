// Start-up tasks: the `Tasks` list of the main configuration, run one after another before the
// main window exists. A task launches a program or deletes a file or directory, guarded by
// conditions on the defaults store (once per application build) and on the file system.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace oriole {

class DefaultsStore;

/// Failure codes handed to the completion handler.
enum TaskFailure : int {
    kTaskProgramFailed = 1,  // the program ended with a status other than 0
    kTaskNotDeleted = 2,     // the file or directory is still there
    kTaskRaised = 3,         // handling the task raised (a bad task, a program that cannot start)
};

/// One program to start.
struct TaskLaunch {
    std::string path;
    std::vector<std::string> arguments;
    std::string directory;                                // "" keeps the shell's own
    std::optional<std::vector<std::string>> environment;  // "NAME=value"; none inherits
    bool waitUntilExit = false;
};

/// What the tasks use from the application.
struct StartupTaskServices {
    std::function<std::string(const std::string&)> expand;  // path macros
    std::function<std::string()> buildVersion;
    std::function<bool(const std::string&)> removeFile;
    std::function<bool(const std::string&)> removeDir;
    std::function<bool(const std::string&)> pathExists;
    /// Starts the program; answers its exit status (0 for a program not waited for). Raises
    /// when it cannot be started.
    std::function<int(const TaskLaunch&)> launch;
    DefaultsStore* defaults = nullptr;
};

/// Called with a failure code for every task that fails, and with none once every task
/// started so far succeeded (or after the last task when none was started).
using TaskCompletion = std::function<void(std::optional<int> failure)>;

/// Runs the tasks of `tasks` (the configuration's `Tasks` value; null when it has none) in
/// `index` order, on the calling thread.
void processStartupTasks(const nlohmann::json* tasks, const TaskCompletion& completion,
                         const StartupTaskServices& services);

/// The per-build target of a compare condition: the build version followed by the value's
/// digits, read back as an integer (build "57", value 2: 572).
std::uint64_t perBuildTarget(const std::string& buildVersion, std::int64_t value);

/// Starts a program with GIO: no shell and no search of PATH (a relative path is taken from
/// the working directory of the shell), standard input from /dev/null, output inherited. A
/// program that is not waited for is reaped when it ends, so it never lingers as a zombie.
int launchTaskProgram(const TaskLaunch& launch);

}  // namespace oriole
