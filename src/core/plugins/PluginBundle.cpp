/*
 * Finds plug-in libraries in <Name>.bundle folders under a container, loads each library at most
 * once and calls the classes it exports through a guarded call. bundleWithPath resolves and checks
 * the folder and the library, then returns the single PluginBundle kept for that resolved folder
 * in a process-wide registry. load opens the library and finds its lookup function, and classNamed
 * asks that function for a class table. Each PluginClass operation finds its entry point in the
 * table and runs it with a CallRecord that collects the return value and any raise.
 * makePluginDelegate hands out delegates that are never freed and that forward reports to a live
 * LibCallbackService.
 */
#include "core/plugins/PluginBundle.h"

#include "core/runtime/Log.h"
#include "core/script/JsonText.h"
#include "core/script/LibCallbackService.h"

#include <dlfcn.h>

#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>
#include <utility>

namespace oriole {
namespace {

namespace fs = std::filesystem;

// ---- calling entry points ----------------------------------------------------------------

// What one entry point call left behind: its return value and the words of its exception.
struct CallRecord {
    // The call carries two callbacks and a host pointer to this record's own address, so the
    // record must not move while plug-in code may still call back; copying is deleted below for
    // that reason.
    CallRecord() {
        call.returnValue = &returnValue;
        call.raise = &raise;
        call.host = this;
    }
    CallRecord(const CallRecord&) = delete;
    CallRecord& operator=(const CallRecord&) = delete;

    // Recovers the record from the call the plug-in hands back; a null call gives null, and both
    // callbacks then do nothing.
    static CallRecord* of(OrioleCall* call) {
        return call ? static_cast<CallRecord*>(call->host) : nullptr;
    }
    // Called by plug-in code: never lets an exception out.
    static void returnValue(OrioleCall* call, const char* json) noexcept {
        CallRecord* record = of(call);
        if (!record) return;
        try {
            // A null json means the plug-in returned nothing, and a later call overwrites an
            // earlier one. If copying the text fails, the value is dropped, because an exception
            // leaving a noexcept function would end the process.
            record->returned = json ? std::optional<std::string>(json) : std::nullopt;
        } catch (...) {
            record->returned.reset();
        }
    }
    static void raise(OrioleCall* call, const char* name, const char* reason) noexcept {
        CallRecord* record = of(call);
        if (!record) return;
        try {
            // Null texts become empty ones, which invoke then replaces with its own defaults; a
            // failed copy is swallowed for the same noexcept reason as above.
            record->name = name ? name : "";
            record->reason = reason ? reason : "";
        } catch (...) {
        }
    }

    // The C-level view of this record that entry points receive; host points back here.
    OrioleCall call{};
    std::optional<std::string> returned;
    std::string name;
    std::string reason;
};

// Runs one entry point; raises PluginRaised when it answers anything but ORIOLE_RETURNED or
// lets a C++ exception out (which a C++ plug-in should not do, but then it is still caught).
template <class Run>
void invoke(const std::string& className, const char* operation, CallRecord& record, Run&& run) {
    OrioleStatus status = ORIOLE_RETURNED;
    try {
        status = run(&record.call);
    } catch (const std::exception& e) {
        // A standard exception keeps its what() text as the reason, under the name "C++
        // exception".
        throw PluginRaised("C++ exception", e.what());
    } catch (...) {
        throw PluginRaised("C++ exception", "an exception left " + className + " " + operation);
    }
    // When the plug-in raised without giving a name or reason, defaults are used: a class "Foo"
    // whose runWithArgv raised with neither gives PluginRaised("PluginException", "Foo
    // runWithArgv: raised").
    if (status != ORIOLE_RETURNED)
        throw PluginRaised(
            record.name.empty() ? "PluginException" : record.name,
            record.reason.empty() ? className + " " + operation + " raised" : record.reason);
}

// The entry point at `field` when the table, as long as the plug-in says it is, holds it.
template <class F>
F entry(const OriolePluginClass* table, F OriolePluginClass::*field, std::size_t offset) {
    // The declared size must cover the whole field, so a table from an older, shorter layout
    // simply lacks later entry points. For a field at offset 24 holding an 8-byte pointer, a size
    // of 28 gives nullptr.
    if (!table || table->size < offset + sizeof(F)) return nullptr;
    return table->*field;
}

// The offset comes from offsetof, because a member pointer cannot yield it.
#define ORIOLE_ENTRY(table, field) \
    entry((table), &OriolePluginClass::field, offsetof(OriolePluginClass, field))

// Maps nullopt to the C-level NULL that means "no arguments".
const char* textOrNull(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
}

// ---- bundles -----------------------------------------------------------------------------

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Bundles by their resolved folder; never destroyed, like the code they load.
std::map<std::string, std::shared_ptr<PluginBundle>>& registry() {
    // The map is allocated on the heap and never deleted, so it survives the destruction of static
    // objects at exit.
    static auto* bundles = new std::map<std::string, std::shared_ptr<PluginBundle>>();
    return *bundles;
}

// `path` with symbolic links, "." and ".." resolved when it names something strictly inside
// `container` (resolved too); nullopt otherwise.
std::optional<fs::path> resolvedInside(const fs::path& path, const fs::path& resolvedContainer) {
    std::error_code ec;
    // canonical fails when the path does not exist, which rejects the path here.
    const fs::path resolved = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    const std::string& inner = resolved.native();
    const std::string& outer = resolvedContainer.native();
    // The resolved path must be longer than the container by at least a separator and one
    // character, and the separator must follow the container's text directly. With the container
    // /a/Contents, the path /a/ContentsX/b fails the '/' test and /a/Contents itself fails the
    // length test.
    if (inner.size() <= outer.size() + 1 || inner.compare(0, outer.size(), outer) != 0 ||
        inner[outer.size()] != '/')
        return std::nullopt;
    return resolved;
}

// ---- the delegate ------------------------------------------------------------------------

struct DelegateHandle {
    // The C struct plug-ins receive; its host field points back to this handle.
    OrioleDelegate abi{};
    // Weak, so a plug-in that keeps the delegate does not keep the service alive.
    std::weak_ptr<LibCallbackService> service;
};

void didPassBackInfo(const OrioleDelegate* delegate, const char* reporter, const char* infoJson,
                     const char* callback) noexcept {
    try {
        // Every exception is caught below because this runs as a noexcept callback from plug-in
        // code, on any thread.
        if (!delegate || !delegate->host) return;
        const auto* handle = static_cast<const DelegateHandle*>(delegate->host);
        const std::string reporterName = reporter ? reporter : "(null)";
        nlohmann::json info;
        // A null info is passed on as a JSON null; text that fails to parse drops the whole
        // report.
        if (infoJson) {
            std::string error;
            auto parsed = parseJsonWithin(infoJson, error);
            if (!parsed) {
                log::error(
                    "taskService:didPassBackInfo:withCallback: from {}: the info is not "
                    "JSON text ({}); nothing is passed back",
                    reporterName, error);
                return;
            }
            info = std::move(*parsed);
        }
        // When the service is gone, the report is silently dropped.
        if (const auto service = handle->service.lock())
            service->taskService(reporterName, info, callback ? callback : "");
    } catch (const std::exception& e) {
        log::error("taskService:didPassBackInfo:withCallback: error = {}", e.what());
    } catch (...) {
        log::error("taskService:didPassBackInfo:withCallback: error = unknown exception");
    }
}

}  // namespace

// ---- PluginClass ---------------------------------------------------------------------------

bool PluginClass::setMyDelegate(const OrioleDelegate* delegate) const {
    // Each setter answers false without calling anything when the table lacks the entry point.
    // When the plug-in raises, invoke throws PluginRaised to the caller, so true means the call
    // was made and returned normally.
    const auto run = ORIOLE_ENTRY(table_, setMyDelegate);
    if (!run) return false;
    CallRecord record;
    invoke(name_, "setMyDelegate:", record, [&](OrioleCall* call) { return run(call, delegate); });
    return true;
}

bool PluginClass::setMyPassback(const std::string& passBackJson) const {
    const auto run = ORIOLE_ENTRY(table_, setMyPassback);
    if (!run) return false;
    CallRecord record;
    invoke(name_, "setMyPassback:", record,
           [&](OrioleCall* call) { return run(call, passBackJson.c_str()); });
    return true;
}

bool PluginClass::setMyLifecycle(const std::string& lifecycle) const {
    const auto run = ORIOLE_ENTRY(table_, setMyLifecycle);
    if (!run) return false;
    CallRecord record;
    invoke(name_, "setMyLifecycle:", record,
           [&](OrioleCall* call) { return run(call, lifecycle.c_str()); });
    return true;
}

bool PluginClass::setMySelfBundlePath(const std::string& bundlePath) const {
    const auto run = ORIOLE_ENTRY(table_, setMySelfBundlePath);
    if (!run) return false;
    CallRecord record;
    invoke(name_, "setMySelfBundlePath:", record,
           [&](OrioleCall* call) { return run(call, bundlePath.c_str()); });
    return true;
}

std::optional<nlohmann::json> PluginClass::runWithArgv(
    const std::optional<std::string>& argvJson) const {
    const auto run = ORIOLE_ENTRY(table_, runWithArgv);
    if (!run) return std::nullopt;
    CallRecord record;
    invoke(name_, "runWithArgv:", record,
           [&](OrioleCall* call) { return run(call, textOrNull(argvJson)); });
    // The plug-in never called returnValue, or passed NULL.
    if (!record.returned) return std::nullopt;
    std::string error;
    auto value = parseJsonWithin(*record.returned, error);
    // The failed parse is itself the empty optional, so it is logged and returned as nothing.
    if (!value)
        log::error("{} runWithArgv: returned text that is not JSON ({}); it counts as nothing",
                   name_, error);
    return value;
}

bool PluginClass::callMethod(const std::string& method,
                             const std::optional<std::string>& argvJson) const {
    const auto run = ORIOLE_ENTRY(table_, callMethodWithArgv);
    // A NUL byte would cut the name short at c_str and call another method, so nothing is called.
    if (!run || method.find('\0') != std::string::npos) return false;
    CallRecord record;
    invoke(name_, "callMethod:WithArgv:", record,
           [&](OrioleCall* call) { return run(call, method.c_str(), textOrNull(argvJson)); });
    return true;
}

// ---- PluginBundle --------------------------------------------------------------------------

std::shared_ptr<PluginBundle> PluginBundle::bundleWithPath(const std::string& path,
                                                           const std::string& container,
                                                           std::string& why) {
    // A NUL byte would cut the path short and name another file.
    if (path.find('\0') != std::string::npos || container.find('\0') != std::string::npos ||
        container.empty()) {
        why = "the path holds a NUL byte";
        return nullptr;
    }
    std::error_code ec;
    // The container is resolved once, so both checks by resolvedInside compare against the same
    // resolved form.
    const fs::path resolvedContainer = fs::canonical(container, ec);
    if (ec) {
        why = container + " does not exist";
        return nullptr;
    }
    const auto folder = resolvedInside(path, resolvedContainer);
    if (!folder) {
        why = "no such folder inside " + resolvedContainer.string();
        return nullptr;
    }
    if (!fs::is_directory(*folder, ec)) {
        why = folder->string() + " is not a folder";
        return nullptr;
    }
    // Only a <Name>.bundle folder is a bundle: a page cannot have any other library of the
    // application loaded by naming its folder.
    static constexpr std::string_view kSuffix = ".bundle";
    std::string name = folder->filename().string();
    // A bare ".bundle" is rejected. "Foo.bundle" keeps the name "Foo", so the library looked for
    // is Foo.bundle/Foo.so.
    if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) {
        why = folder->string() + " is not a <Name>.bundle folder";
        return nullptr;
    }
    name.resize(name.size() - kSuffix.size());
    // The library is resolved and checked too, so a Foo.so link pointing outside the container is
    // refused.
    const auto library = resolvedInside(*folder / (name + ".so"), resolvedContainer);
    if (!library || !fs::is_regular_file(*library, ec)) {
        why = folder->string() + " holds no library " + name + ".so";
        return nullptr;
    }

    // Keyed by the resolved folder, so different spellings of one folder (through "..", or through
    // a link) share one object. new is used because the constructor is private.
    std::lock_guard lock(registryMutex());
    auto& bundles = registry();
    auto it = bundles.find(folder->native());
    if (it == bundles.end())
        it = bundles
                 .emplace(folder->native(), std::shared_ptr<PluginBundle>(new PluginBundle(
                                                folder->native(), library->native())))
                 .first;
    return it->second;
}

void PluginBundle::load() {
    std::lock_guard lock(mutex_);
    // Already loaded: later calls do nothing, so load may be called before every use.
    if (lookup_) return;
    // Clears any earlier error so that the dlerror below reports this dlopen.
    dlerror();
    // Resolved now, so that a missing symbol fails here rather than in a later call; local,
    // so that one plug-in's symbols never stand in for another's.
    void* handle = dlopen(libraryPath_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        throw PluginError("cannot load " + libraryPath_ + ": " + (error ? error : "dlopen failed"));
    }
    // The library stays loaded even when it is no plug-in: its code may already have started
    // threads in its constructors, so unloading it would not be safe.
    void* symbol = dlsym(handle, ORIOLE_PLUGIN_CLASS_SYMBOL);
    if (!symbol)
        throw PluginError(libraryPath_ + " is not a plug-in: it exports no " +
                          ORIOLE_PLUGIN_CLASS_SYMBOL);
    // lookup_ is set only after both steps succeed, so a failed load throws again on the next
    // call.
    lookup_ = reinterpret_cast<OriolePluginClassFunction>(symbol);
    log::info("loaded plug-in {}", libraryPath_);
}

bool PluginBundle::isLoaded() const {
    std::lock_guard lock(mutex_);
    return lookup_ != nullptr;
}

std::optional<PluginClass> PluginBundle::classNamed(const std::string& name) {
    load();
    if (name.find('\0') != std::string::npos) return std::nullopt;
    const OriolePluginClass* table = nullptr;
    try {
        // The lookup function is plug-in code, so any exception it lets out becomes a PluginError.
        table = lookup_(name.c_str());
    } catch (...) {
        throw PluginError("looking up class " + name + " in " + libraryPath_ +
                          " raised an exception");
    }
    if (!table) return std::nullopt;
    if (table->abiVersion != ORIOLE_PLUGIN_ABI_VERSION)
        throw PluginError("class " + name + " of " + libraryPath_ + " speaks plug-in interface " +
                          std::to_string(table->abiVersion) + ", the shell speaks " +
                          std::to_string(ORIOLE_PLUGIN_ABI_VERSION));
    // The table must at least reach the first entry point; each later entry point is checked again
    // against size when it is called.
    if (table->size < offsetof(OriolePluginClass, setMyDelegate))
        throw PluginError("class " + name + " of " + libraryPath_ + " has a class table of " +
                          std::to_string(table->size) + " bytes");
    return PluginClass(name, table);
}

// ---- the delegate --------------------------------------------------------------------------

const OrioleDelegate* makePluginDelegate(std::weak_ptr<LibCallbackService> service) {
    // Plug-ins keep the pointer for as long as they like, from any thread: handles are never
    // freed (one per window object; they are small).
    static std::mutex mutex;
    // A deque keeps references to its elements valid as it grows, so the pointers already handed
    // out stay valid.
    static auto* handles = new std::deque<DelegateHandle>();
    std::lock_guard lock(mutex);
    DelegateHandle& handle = handles->emplace_back();
    handle.service = std::move(service);
    handle.abi.didPassBackInfo = &didPassBackInfo;
    // didPassBackInfo finds this handle, and through it the service, from the host field.
    handle.abi.host = &handle;
    return &handle.abi;
}

}  // namespace oriole
