// Plug-in bundles: <Name>.bundle/ folders inside the application bundle's Contents folder that
// hold a shared library <Name>.so exporting oriole_plugin_class() (include/oriole/plugin.h).
// Bundles are opened only inside the folder that contains them, loaded once and never
// unloaded; their classes are called through the guarded call (an entry point a class lacks
// answers nothing).
#pragma once

#include <oriole/plugin.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace oriole {

class LibCallbackService;

/// Loading a bundle's code or looking a class up in it failed.
class PluginError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// An entry point of a plug-in raised an exception (answered ORIOLE_RAISED, or let a C++
/// exception out).
class PluginRaised : public std::runtime_error {
  public:
    PluginRaised(std::string name, const std::string& reason)
        : std::runtime_error(reason), name_(std::move(name)) {}
    const std::string& name() const { return name_; }

  private:
    std::string name_;
};

/// One class of a loaded plug-in. Each operation is the guarded call: when the class lacks the
/// entry point nothing is called and the answer says so; when the entry point raises, the call
/// throws PluginRaised. Calls run on the calling thread (the shell's main thread).
class PluginClass {
  public:
    PluginClass(std::string name, const OriolePluginClass* table)
        : name_(std::move(name)), table_(table) {}

    const std::string& name() const { return name_; }

    /// Each answers whether the class implements the operation (and so was called).
    bool setMyDelegate(const OrioleDelegate* delegate) const;
    bool setMyPassback(const std::string& passBackJson) const;
    bool setMyLifecycle(const std::string& lifecycle) const;
    bool setMySelfBundlePath(const std::string& bundlePath) const;
    /// The value runWithArgv returned, or nullopt when it returned nothing, returned text that
    /// is not JSON (logged) or is not implemented. `argvJson` nullopt: no arguments (NULL).
    std::optional<nlohmann::json> runWithArgv(const std::optional<std::string>& argvJson) const;
    /// callMethodWithArgv, its return value ignored. A method name holding a NUL byte cannot
    /// be handed over: nothing is called.
    bool callMethod(const std::string& method, const std::optional<std::string>& argvJson) const;

  private:
    std::string name_;
    const OriolePluginClass* table_;
};

class PluginBundle {
  public:
    /// The bundle folder `path` names, when it lies strictly inside `container` once symbolic
    /// links, "." and ".." are resolved, is named <Name>.bundle there and holds a regular file
    /// <Name>.so (also inside `container` once resolved). The same object every time for the
    /// same folder. nullptr otherwise, with `why` saying what was missing.
    static std::shared_ptr<PluginBundle> bundleWithPath(const std::string& path,
                                                        const std::string& container,
                                                        std::string& why);

    PluginBundle(const PluginBundle&) = delete;
    PluginBundle& operator=(const PluginBundle&) = delete;

    /// The bundle folder, symbolic links resolved.
    const std::string& path() const { return path_; }
    const std::string& libraryPath() const { return libraryPath_; }

    /// Loads the library once (it stays loaded for the life of the process). Throws
    /// PluginError when it cannot be loaded or exports no oriole_plugin_class.
    void load();
    bool isLoaded() const;

    /// Loads the code, then looks up the class named `name`: nullopt when the library has no
    /// class of that name (or the name holds a NUL byte). Throws PluginError when loading fails,
    /// when the lookup raises or when the class table is of another interface version.
    std::optional<PluginClass> classNamed(const std::string& name);

  private:
    PluginBundle(std::string path, std::string libraryPath)
        : path_(std::move(path)), libraryPath_(std::move(libraryPath)) {}

    const std::string path_;
    const std::string libraryPath_;
    mutable std::mutex mutex_;
    OriolePluginClassFunction lookup_ = nullptr;
};

/// The delegate handed to plug-ins on behalf of `service`: it stays valid for the life of the
/// process (plug-ins keep it); a report made after the service has gone is dropped. Reports
/// go to LibCallbackService::taskService from any thread. Each call makes a new handle.
const OrioleDelegate* makePluginDelegate(std::weak_ptr<LibCallbackService> service);

}  // namespace oriole
