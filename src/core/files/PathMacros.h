// Path macros: "${HOME}", "${APP_NAME}", "${APPDATA_HOME}", ... in configuration texts.
#pragma once

#include <optional>
#include <string>

namespace oriole {

class AppIdentity;
class Bundle;
class UserDirectories;

class PathMacros {
  public:
    /// All three must outlive the service.
    PathMacros(const Bundle& bundle, const UserDirectories& directories,
               const AppIdentity& identity);

    /// Replaces every path macro; nullopt in, nullopt out. Every directory the macros name is
    /// read, and so exported, on every call, whatever the text holds.
    std::optional<std::string> expand(const std::optional<std::string>& text) const;

  private:
    const Bundle& bundle_;
    const UserDirectories& directories_;
    const AppIdentity& identity_;
};

}  // namespace oriole
