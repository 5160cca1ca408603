// Which texts can name an item of the file system.
#pragma once

#include <string_view>

namespace oriole {

/// Whether `path` can name an item: it is not empty and holds no NUL byte. The system reads a
/// path only up to its first NUL, so such a text would name another item than it says; the
/// file helpers answer it as they answer a path at which nothing can be made or found.
inline bool isFileSystemPath(std::string_view path) {
    return !path.empty() && path.find('\0') == std::string_view::npos;
}

}  // namespace oriole
