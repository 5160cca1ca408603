// Reading the files the shell takes its configuration and its stored state from. Only
// regular files are read, never beyond a size limit, and their JSON never deeper than
// kMaxJsonNesting: a device file, a FIFO or a hostile bundle cannot stall or overflow
// start-up.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace oriole {

/// The largest configuration file read: the information dictionary, the main configuration
/// and the bootstrap list.
inline constexpr std::size_t kMaxConfigFileBytes = std::size_t{16} << 20;

/// Why a file gave no contents.
enum class FileProblem {
    None,
    /// Nothing is at the path, a piece of it is not a directory, or it names no file at all.
    Missing,
    Directory,
    /// A device, FIFO or socket.
    NotRegular,
    TooLarge,
    Unreadable,
    NotUtf8,
    TooDeep,
    NotJson,
};

/// What reading a file gave.
struct FileRead {
    /// The file's bytes; nullopt when it could not be read.
    std::optional<std::string> bytes;
    FileProblem problem = FileProblem::None;
    /// Why it could not be read, as a phrase to follow the path ("is not a regular file").
    std::string error;
};

/// Reads a regular file whole, following links. The file is opened without blocking (a FIFO
/// cannot stall the caller) and checked once open, so it cannot be swapped in between. Paths
/// that are empty or hold a NUL byte name no file.
FileRead readRegularFile(const std::string& path, std::size_t maxBytes = kMaxConfigFileBytes);

/// Whether a regular file is at the path (links followed).
bool isRegularFile(const std::string& path);

/// What reading a JSON file gave: the value, or why there is none.
struct JsonFileRead {
    std::optional<nlohmann::json> value;
    FileProblem problem = FileProblem::None;
    /// Why there is no value, as a phrase to follow the path ("is nested deeper than ...").
    std::string error;
    /// The JSON parser's own message when the text is not JSON.
    std::string parseError;
    /// A hash of the text when it was read (to tell one content of the file from another).
    std::size_t textHash = 0;
};

/// Reads a regular file of UTF-8 JSON text nested at most kMaxJsonNesting deep.
JsonFileRead readJsonFile(const std::string& path, std::size_t maxBytes = kMaxConfigFileBytes);

}  // namespace oriole
