// The login item: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<bundle id>.desktop,
// whose Exec line runs the shell executable with --bundle <bundle path>. A bundle has at most
// one. `bundleUrl` is a file URL or a plain absolute path.
#pragma once

#include <string>

namespace oriole {

class AppIdentity;
class Bundle;

class LoginItem {
  public:
    /// `bundle` (whose executable the entry runs) and `identity` (its name and file name)
    /// must outlive the service.
    LoginItem(const Bundle& bundle, const AppIdentity& identity);

    /// Whether an autostart entry launches the bundle.
    bool isEnabled(const std::string& bundleUrl) const;
    /// Adds the entry (when there is none) or removes the one there is.
    void setEnabled(const std::string& bundleUrl, bool enabled) const;

  private:
    void addEntry(const std::string& bundlePath) const;

    const Bundle& bundle_;
    const AppIdentity& identity_;
};

}  // namespace oriole
