// Who the application is: its names and versions from the bundle's information dictionary,
// and the command line it was started with.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace oriole {

class Bundle;

/// The command line, program path first. Tests replace it while pages read it, so it is
/// guarded.
class LaunchArguments {
  public:
    explicit LaunchArguments(std::vector<std::string> argv = {});

    void replace(std::vector<std::string> argv);
    /// The arguments after the program's own path.
    std::vector<std::string> afterProgram() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> argv_;
};

class AppIdentity {
  public:
    /// `bundle` and `arguments` must outlive the identity.
    AppIdentity(const Bundle& bundle, const LaunchArguments& arguments);

    /// CFBundleDisplayName, else CFBundleName, else CFBundleExecutable.
    std::string name() const;
    std::string identifier() const;
    std::string version() const;
    std::string buildVersion() const;
    /// The launch arguments without the program's own path.
    std::vector<std::string> arguments() const;

  private:
    std::string infoText(const char* key) const;

    const Bundle& bundle_;
    const LaunchArguments& arguments_;
};

}  // namespace oriole
