// The per-user defaults store: one JSON object file per application, kept in memory and
// written back atomically on synchronize().
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace oriole {

class DefaultsStore {
  public:
    /// Identifier used by standard() when setStandardIdentifier() was never called.
    static constexpr const char* kDefaultIdentifier = "org.oriole.Oriole";

    /// The largest defaults file read.
    static constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;

    /// Opens the store backed by `file` and loads it. A missing file gives an empty store; an
    /// unreadable or corrupt one (not a regular file, larger than kMaxFileBytes, not JSON,
    /// nested deeper than kMaxJsonNesting, or not a JSON object) gives an empty store too, and
    /// the file is renamed to `<name>.corrupt-<unix time>` before the next save replaces it.
    explicit DefaultsStore(std::filesystem::path file);

    DefaultsStore(const DefaultsStore&) = delete;
    DefaultsStore& operator=(const DefaultsStore&) = delete;

    /// The store of the current application, `$XDG_CONFIG_HOME/<identifier>/defaults.json`,
    /// its folder named by the identifier as one safe path component (`safePathComponent`:
    /// "a/b" is the folder "a%2Fb", ".." the folder "%2E%2E"), created on first use.
    /// References stay valid for the life of the process.
    static DefaultsStore& standard();
    /// Chooses the identifier for standard(). Every identifier has its own folder; stores
    /// already handed out for another identifier stay valid.
    static void setStandardIdentifier(const std::string& bundleId);

    std::optional<nlohmann::json> get(const std::string& key) const;
    bool contains(const std::string& key) const;
    /// Stores `value` under `key`; a null value removes the key. Storing a value equal to the
    /// current one is not a change. A value nested deeper than the file may hold (one level
    /// less than kMaxJsonNesting) is refused and logged.
    void set(const std::string& key, nlohmann::json value);
    void remove(const std::string& key);

    /// True for a true boolean, a non-zero number, or the strings "true", "yes" or "1"
    /// (any case); false otherwise, including when absent.
    bool boolForKey(const std::string& key) const;
    /// The string stored under `key`, or "" when absent or not a string.
    std::string stringForKey(const std::string& key) const;
    /// The list stored under `key` when it is an array made only of strings.
    std::optional<std::vector<std::string>> stringListForKey(const std::string& key) const;

    /// Writes unsaved changes to disk atomically (temporary file in the same directory,
    /// flushed and synced, then renamed over the target). Creates the directory with mode
    /// 0700 when needed. Returns true when there was nothing to save or the save succeeded;
    /// false (logged) on failure, in which case the changes stay pending. Never throws.
    bool synchronize();

    /// A copy of the whole store (a JSON object).
    nlohmann::json snapshot() const;
    const std::filesystem::path& file() const { return file_; }

  private:
    void load();
    bool setAsideCorruptFile();
    bool writeAtomically(const std::string& text);

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
    std::uint64_t changeCount_ = 0;
    std::uint64_t savedCount_ = 0;
    bool corruptOnDisk_ = false;
    // Serializes synchronize() calls so that saves reach the disk in order.
    std::mutex saveMutex_;
};

}  // namespace oriole
