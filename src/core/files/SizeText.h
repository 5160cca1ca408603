// Sizes as short texts for people.
#pragma once

#include <cstdint>
#include <string>

namespace oriole::files {

/// "%0.1f%@": the size in KB, MB, ... (base 1000 when `si`, else 1024), at least 0.1, with a
/// decimal point whatever the locale.
std::string fileSizeString(std::uint64_t size, bool si);

}  // namespace oriole::files
