// The steps of a write at a position in a file: cut the file to the position, make sure the
// path can be written, then one write of the whole payload, appending or replacing. Also the
// payloads the bridge builds (bytes from script numbers) and the reading of whole regular
// files as bytes. Any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oriole::files {

/// A script number as a file position: whole bytes, negative and non-finite numbers as 0.
std::uint64_t positionOf(double offset);

/// Cuts the regular file at `path` to `offset` bytes (a larger offset extends it with zero
/// bytes), flushes it to disk and closes it. Nothing happens when no regular file is there.
/// Answers whether the file was cut.
bool truncateFileAt(const std::string& path, std::uint64_t offset);

/// Opens `path` for writing, creating a missing file with mode 0600, and closes it at once:
/// nothing is truncated or written. Never blocks (a FIFO without a reader fails). Answers
/// none when the path can be written, else the system's description of the failure.
std::optional<std::string> probeWritable(const std::string& path);

/// What one write reported.
struct WriteOutcome {
    /// Whether the file could be opened at all.
    bool opened = false;
    /// The byte count the one write call reported (-1 on an error).
    long long count = -1;
};

/// Opens `path` for writing (appending, or from the beginning with the content replaced),
/// writes `payload` with one write call and closes it.
WriteOutcome writeOnce(const std::string& path, std::string_view payload, bool append);

/// One byte per element, each the low 8 bits of the element's integer value (fractions cut
/// toward zero; 256 gives 0, -1 gives 255). Booleans count as 1 and 0. Raises
/// std::invalid_argument when `numbers` is not an array or holds anything but numbers.
std::string bytesOfNumbers(const nlohmann::json& numbers);

/// Whether `path` can name a file to be made or replaced: not empty, no NUL byte, a last
/// component that is a name (not "", "." or ".."), and no directory there.
bool namesFile(const std::string& path);

/// The most bytes `readRegularFile` reads by default: more would not fit through the bridge.
constexpr std::uint64_t kLargestRead = std::uint64_t{1} << 30;

/// The content of the regular file at `path`; none (and `error` the system's description)
/// when it cannot be read, is not a regular file (a FIFO or device is never read) or holds
/// more than `largest` bytes.
std::optional<std::string> readRegularFile(const std::string& path, std::string* error,
                                           std::uint64_t largest = kLargestRead);

}  // namespace oriole::files
