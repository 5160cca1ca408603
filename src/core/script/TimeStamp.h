// Absolute time: seconds since 2001-01-01 00:00:00 UTC, the reference date of the time
// stamps and archived dates pages and plug-ins exchange.
#pragma once

#include <nlohmann/json.hpp>

namespace oriole {

/// Seconds from 1970-01-01 to 2001-01-01, the reference date of absolute time.
inline constexpr double kAbsoluteTimeOffset = 978307200.0;

/// Sets "timestramp" (sic) to the current absolute time, in floating seconds. A value that is
/// neither a dictionary nor null is left as it is.
void addTimeStamp(nlohmann::json& dictionary);

}  // namespace oriole
