/*
 * Runs a JSON list of startup tasks in index order: each task's conditions are checked against the
 * defaults store and the file system, then the task launches a program or deletes a file or
 * directory. TaskRun walks the list, counting tasks processed, started and finished, and calls the
 * completion handler with an error code when a task throws or fails, and with none when it judges
 * the run done. Every outside effect goes through StartupTaskServices. After a task succeeds, each
 * compare condition's target is stored under its key and saved, so that condition reads the new
 * value on later runs.
 */
#include "core/tasks/StartupTasks.h"

#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "core/script/ValueConv.h"
#include "core/store/DefaultsStore.h"

#include <gio/gio.h>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace oriole {
namespace {

using nlohmann::json;

// A key holding null counts as absent, so "x": null takes the same path as a missing key.
const json* field(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// A text the task needs; a missing one or one of another type makes the task a bad one.
std::string requiredText(const json& object, const char* key) {
    const json* value = field(object, key);
    if (!value) throw BadValue(std::string(key) + " is missing");
    if (!value->is_string()) throw BadValue(std::string(key) + " is not a text");
    const std::string& text = value->get_ref<const std::string&>();
    // An empty text passes; only a missing key, a value that is not a text, or an embedded NUL
    // throw.
    if (text.find('\0') != std::string::npos)
        throw BadValue(std::string(key) + " holds a NUL byte");
    return text;
}

std::string optionalText(const json& object, const char* key, const std::string& fallback) {
    // A present key of the wrong type throws instead of using the fallback; only an absent or null
    // key takes it.
    return field(object, key) ? requiredText(object, key) : fallback;
}

std::uint64_t taskIndex(const json& task) {
    if (!task.is_object()) return 0;
    const json* index = field(task, "index");
    try {
        // A task without an index, one that is no object, or one whose index unsignedValue refuses
        // sorts as index 0.
        return index ? unsignedValue(*index, "index") : 0;
    } catch (const BadValue&) {
        return 0;
    }
}

// One run of the task list: its counters and the completion handler.
class TaskRun {
  public:
    TaskRun(const TaskCompletion& completion, const StartupTaskServices& services)
        : completion_(completion), services_(services) {}

    void run(const json& tasks) {
        if (!tasks.is_array())
            throw BadValue(std::string("Tasks of type ") + tasks.type_name() + " is not a list");
        std::vector<const json*> ordered;
        for (const auto& task : tasks) ordered.push_back(&task);
        if (ordered.size() > 1)
            std::stable_sort(ordered.begin(), ordered.end(), [](const json* a, const json* b) {
                return taskIndex(*a) < taskIndex(*b);
            });
        for (const json* task : ordered) {
            ++processed_;
            // An exception from one task reports kTaskRaised and the loop moves on to the next
            // task.
            try {
                runTask(*task);
            } catch (const std::exception& e) {
                log::error("发现错误: {}", e.what());
                completion_(kTaskRaised);
            }
            // Covers a run where no task passed its conditions: once the last one is processed
            // with started_ still 0, completion gets none. Runs that started tasks reach
            // completion through reportSuccess.
            if (processed_ == ordered.size() && started_ == 0) completion_(std::nullopt);
        }
    }

  private:
    void runTask(const json& task) {
        if (!task.is_object())
            throw BadValue(std::string("a task of type ") + task.type_name() + " is no object");
        const std::string id = describe(field(task, "id"));
        const std::string descript = describe(field(task, "descript"));
        const std::vector<const json*> conditions = conditionsOf(task);
        // A task whose conditions fail is skipped without touching started_.
        if (!mayRun(task, conditions)) {
            log::info("不符合条件 <app>process_task [id:{}, descript:{}].", id, descript);
            return;
        }
        // Counted as started before its type is checked, so an unknown taskType also raises
        // started_.
        ++started_;
        const std::string type = optionalText(task, "taskType", "exec_task");
        bool succeeded = false;
        if (type == "exec_task") {
            succeeded = execTask(task) == 0;
            log::info("<app>process_task [id:{}, descript:{}] {}.", id, descript,
                      succeeded ? "success" : "failed");
            // A program run without waiting returns 0 once started, so only a waited-for program
            // can fail here by exit status; a launch error throws and reaches run()'s handler.
            if (!succeeded) return completion_(kTaskProgramFailed);
        } else if (type == "delete_file" || type == "delete_dir") {
            const std::string path = services_.expand(requiredText(task, "path"));
            if (type == "delete_file") {
                succeeded = services_.removeFile(path);
            } else {
                services_.removeDir(path);
                // A directory removal is judged by whether the path is gone afterwards, so a path
                // that never existed counts as deleted.
                succeeded = !services_.pathExists(path);
            }
            log::info("<app>process_task [id:{}, descript:{}] {}.", id, descript,
                      succeeded ? "success" : "failed");
            if (!succeeded) return completion_(kTaskNotDeleted);
        } else {
            return;  // an unknown kind of task runs nothing and reports nothing
        }
        reportSuccess(conditions);
    }

    std::vector<const json*> conditionsOf(const json& task) const {
        std::vector<const json*> conditions;
        const json* list = field(task, "conditions");
        if (!list) return conditions;
        if (!list->is_array())
            throw BadValue(std::string("conditions of type ") + list->type_name() +
                           " is not a list");
        for (const auto& condition : *list) {
            if (!condition.is_object())
                throw BadValue(std::string("a condition of type ") + condition.type_name() +
                               " is no object");
            conditions.push_back(&condition);
        }
        return conditions;
    }

    // Every condition is evaluated, in order, before they are combined.
    bool mayRun(const json& task, const std::vector<const json*>& conditions) const {
        std::vector<bool> results;
        for (const json* condition : conditions) results.push_back(holds(*condition));
        const std::string combine = optionalText(task, "conditionType", "||");
        // With no conditions, "||" finds no true and refuses the task, while "&&" finds no false
        // and runs it; any other conditionType refuses it.
        if (combine == "||")
            return std::find(results.begin(), results.end(), true) != results.end();
        if (combine == "&&")
            return std::find(results.begin(), results.end(), false) == results.end();
        return false;
    }

    bool holds(const json& condition) const {
        const std::string type = optionalText(condition, "type", "compare");
        if (type == "compare") return compareHolds(condition);
        if (type == "path_exist") {
            const json* want = field(condition, "value");
            // A missing value means the path must not exist; "value": true requires it to exist.
            const bool mustExist = want && boolValue(*want, "value");
            return services_.pathExists(services_.expand(requiredText(condition, "path"))) ==
                   mustExist;
        }
        // An unknown condition type never holds.
        return false;
    }

    bool compareHolds(const json& condition) const {
        const std::string key = requiredText(condition, "key");
        const std::string op = optionalText(condition, "op", "");
        const auto stored = services_.defaults->get(key);
        // A key not yet in the store makes the condition true whatever op says.
        if (!stored) return true;
        std::uint64_t have = 0;
        try {
            have = unsignedValue(*stored, key);
        } catch (const BadValue&) {
            have = 0;  // a stored list or object reads as 0, as the store's integer reader does
        }
        const std::uint64_t target = targetOf(condition);
        if (op == ">") return have > target;
        if (op == "<") return have < target;
        if (op == ">=") return have >= target;
        if (op == "<=") return have <= target;
        if (op == "==") return have == target;
        if (op == "!=") return have != target;
        // A missing or unrecognised op makes the comparison false.
        return false;
    }

    std::uint64_t targetOf(const json& condition) const {
        const json* value = field(condition, "value");
        // The target is derived from the build version together with the value; a missing value
        // counts as 0.
        return perBuildTarget(services_.buildVersion(), value ? integerValue(*value, "value") : 0);
    }

    int execTask(const json& task) const {
        TaskLaunch launch;
        launch.path = services_.expand(requiredText(task, "taskAppPath"));
        if (const json* command = field(task, "command")) {
            if (!command->is_array()) throw BadValue("command is not a list");
            // Each argument is expanded on its own and stays one separate argv entry.
            for (const auto& argument : *command) {
                if (!argument.is_string())
                    throw BadValue(std::string("a command argument of type ") +
                                   argument.type_name() + " is not a text");
                launch.arguments.push_back(services_.expand(argument.get<std::string>()));
            }
        }
        log::info("taskCommand = {}", json(launch.arguments).dump());
        const std::string directory = optionalText(task, "currentDirectoryPath", "");
        if (!directory.empty()) launch.directory = services_.expand(directory);
        if (const json* environment = field(task, "environmentDic")) {
            if (!environment->is_object()) throw BadValue("environmentDic is not an object");
            // An empty environmentDic leaves launch.environment unset, so launchTaskProgram leaves
            // the launcher's environment alone; a non-empty one replaces it with NAME=value
            // entries.
            if (!environment->empty()) {
                launch.environment.emplace();
                for (const auto& [name, value] : environment->items()) {
                    if (!value.is_string())
                        throw BadValue("the environment value of " + name + " is not a text");
                    launch.environment->push_back(name + "=" + value.get<std::string>());
                }
            }
        }
        if (const json* wait = field(task, "waitUntilExit"))
            launch.waitUntilExit = boolValue(*wait, "waitUntilExit");
        return services_.launch(launch);
    }

    void reportSuccess(const std::vector<const json*>& conditions) {
        ++finished_;
        // Completion gets none as soon as every started task has finished; the targets are stored
        // after that call.
        if (finished_ == started_) completion_(std::nullopt);
        bool stored = false;
        for (const json* condition : conditions) {
            if (optionalText(*condition, "type", "compare") != "compare") continue;
            // Once stored, the key equals the target, so "==" holds on later runs while "<", ">"
            // and "!=" fail until the target changes.
            services_.defaults->set(requiredText(*condition, "key"), targetOf(*condition));
            stored = true;
        }
        // The file is written only when some target was stored; a save failure is logged by
        // synchronize() and ignored here.
        if (stored) services_.defaults->synchronize();
    }

    const TaskCompletion& completion_;
    const StartupTaskServices& services_;
    std::size_t processed_ = 0, started_ = 0, finished_ = 0;
};

bool hasNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

}  // namespace

std::uint64_t perBuildTarget(const std::string& buildVersion, std::int64_t value) {
    // The build version text and the decimal value are joined, so "12" and 3 give the text "123",
    // which unsignedValue then reads.
    return unsignedValue(json(buildVersion + std::to_string(value)));
}

void processStartupTasks(const json* tasks, const TaskCompletion& completion,
                         const StartupTaskServices& services) {
    log::info("<App> process_tasks");
    // A null or absent list runs nothing and never calls completion.
    if (!tasks || tasks->is_null()) return;
    try {
        // Errors outside a single task, such as a list that is not an array, land here and are
        // logged without calling completion.
        TaskRun(completion, services).run(*tasks);
    } catch (const std::exception& e) {
        log::error("error: {}", e.what());
    }
}

int launchTaskProgram(const TaskLaunch& launch) {
    std::vector<std::string> texts{launch.path, launch.directory};
    texts.insert(texts.end(), launch.arguments.begin(), launch.arguments.end());
    if (launch.environment)
        texts.insert(texts.end(), launch.environment->begin(), launch.environment->end());
    // Every text is checked for NUL before it is passed as a C string, where the rest would be cut
    // off.
    if (std::any_of(texts.begin(), texts.end(), hasNul))
        throw std::invalid_argument("a launch text holds a NUL byte");

    // The program is named by its path, never looked up in PATH.
    std::string program = launch.path;
    // A relative path is resolved against the current directory, so "tool" means ./tool and never
    // a program found on PATH.
    if (!g_path_is_absolute(program.c_str()))
        program = takeString(
            g_build_filename(takeString(g_get_current_dir()).c_str(), program.c_str(), nullptr));
    // Directories are rejected explicitly because the executable test also passes for a searchable
    // directory.
    if (program.empty() || g_file_test(program.c_str(), G_FILE_TEST_IS_DIR) ||
        !g_file_test(program.c_str(), G_FILE_TEST_IS_EXECUTABLE))
        throw std::invalid_argument("launch path not accessible: " + launch.path);

    GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE));
    if (!launch.directory.empty())
        g_subprocess_launcher_set_cwd(launcher.get(), launch.directory.c_str());
    if (launch.environment) {
        std::vector<const gchar*> environment;
        for (const auto& entry : *launch.environment) environment.push_back(entry.c_str());
        // GIO takes the environment as a NULL-terminated string vector, hence the final nullptr.
        environment.push_back(nullptr);
        g_subprocess_launcher_set_environ(launcher.get(), const_cast<gchar**>(environment.data()));
    }
    // argv[0] is the resolved absolute path, not the text the task gave.
    std::vector<const gchar*> argv{program.c_str()};
    for (const auto& argument : launch.arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);

    GErrorPtr error;
    GObjectPtr<GSubprocess> process(
        g_subprocess_launcher_spawnv(launcher.get(), argv.data(), GErrorOut(error)));
    if (!process) throw std::runtime_error(error ? error->message : "the program did not start");
    // Not waited for: judged by its start. GIO watches the child and reaps it when it ends.
    if (!launch.waitUntilExit) return 0;
    if (!g_subprocess_wait(process.get(), nullptr, GErrorOut(error)))
        throw std::runtime_error(error ? error->message : "waiting for the program failed");
    if (g_subprocess_get_if_exited(process.get()))
        return g_subprocess_get_exit_status(process.get());
    // A program ended by a signal returns 128 plus the signal number, so SIGKILL (9) gives 137,
    // which is non-zero and counts as failure.
    return 128 + g_subprocess_get_term_sig(process.get());
}

}  // namespace oriole
