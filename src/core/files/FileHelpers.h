// File helpers that write into the temporary folder: fresh temporary paths, icons as PNG
// files, and the record of another application. Reading the temporary folder exports it
// (`UserDirectories::tempDir`).
#pragma once

#include "core/files/ItemInfo.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <variant>

namespace oriole {

class UserDirectories;

/// What otherAppInfo answers: nothing, the other-application record, or an error text.
using OtherAppInfo = std::variant<std::monostate, nlohmann::json, std::string>;

class FileHelpers {
  public:
    /// `directories` must outlive the service.
    explicit FileHelpers(const UserDirectories& directories);

    /// Temporary directory + one name: a unique token, "_" and the tail (none for no tail),
    /// made one safe path component (`safePathComponent`).
    std::string newTempFilePath(const std::optional<std::string>& tail) const;
    /// Fills the first "%@" with the temporary directory and the second with a unique token.
    std::string tempFilePathFromPattern(const std::string& pattern) const;
    /// Writes `path`'s icon as a PNG in the temporary folder (one file per path, rewritten on
    /// each call) and answers its path; "" when there is none.
    std::string iconPngPath(const std::string& path, const IconRenderer& render) const;
    /// The record of the application a desktop entry or a bundle describes (AppId, AppName,
    /// AppVersion, ..., its icon as a PNG in the temporary folder); nothing when the path
    /// names neither; the error text when reading failed.
    OtherAppInfo otherAppInfo(const std::string& path, const ImageConverter& convert) const;

  private:
    /// Adds the icon `name` (the file `file`) to the record, with a PNG of it.
    void addIcon(nlohmann::json& record, const std::string& name, const std::string& file,
                 const ImageConverter& convert) const;

    const UserDirectories& directories_;
};

}  // namespace oriole
