/*
 * Tells whether a non-empty path names an existing regular file or directory; a filesystem error
 * yields false instead of throwing.
 */
#include "core/Utils.h"

#include <filesystem>
#include <system_error>

namespace oriole {

bool Utils::checkPathIsFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

bool Utils::checkPathIsDir(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace oriole
