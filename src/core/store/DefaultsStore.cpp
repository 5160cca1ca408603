/*
 * Keeps one JSON object per store in memory, loaded once by the constructor and written back only
 * by synchronize(). Readers and writers hold mutex_ for each access. set() and remove() raise
 * changeCount_, and synchronize() compares it with savedCount_ to decide whether anything is
 * pending. Saving copies the object under mutex_, then, holding only saveMutex_, renames a file
 * that failed to load out of the way and writes the copy through a temporary file renamed over the
 * target. standard() hands out one lazily created store per identifier from a process-wide
 * registry.
 */
#include "core/store/DefaultsStore.h"

#include "core/config/ConfigFile.h"
#include "core/files/FilePath.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "core/script/JsonText.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>

namespace oriole {
namespace {

using nlohmann::json;

// mutex guards both identifier and stores. Each store sits in its own heap allocation, so
// references returned by standard() survive later insertions into the map.
struct StandardRegistry {
    std::mutex mutex;
    std::string identifier = DefaultsStore::kDefaultIdentifier;
    std::map<std::string, std::unique_ptr<DefaultsStore>> stores;
};

// Never destroyed: the stores must outlive every static that might still use them at exit.
StandardRegistry& registry() {
    static auto* instance = new StandardRegistry;
    return *instance;
}

std::string lowercase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool onlyWhitespace(const std::string& s) {
    // An empty string counts as whitespace only, so a zero-byte file loads as an empty store
    // without being flagged.
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

// Makes a rename durable; failures only cost durability, never correctness.
void syncDirectory(const std::filesystem::path& dir) {
    // An empty parent path means the file sits in the current directory, hence "."; fsync on the
    // directory records the renamed entry.
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

DefaultsStore::DefaultsStore(std::filesystem::path file) : file_(std::move(file)) {
    load();
}

void DefaultsStore::load() {
    FileRead file = readRegularFile(file_.string(), kMaxFileBytes);
    // A missing file is the normal first run: the store starts empty and corruptOnDisk_ stays
    // false, so nothing is renamed later.
    if (file.problem == FileProblem::Missing) return;
    if (!file.bytes) {
        log::warn("Defaults file {} cannot be read ({}); starting empty, it will be kept aside",
                  file_.string(), file.error);
        // The flag only takes effect in synchronize(), which saves only when there are unsaved
        // changes; until then the unreadable file stays where it is.
        corruptOnDisk_ = true;
        return;
    }
    const std::string& text = *file.bytes;
    if (onlyWhitespace(text)) return;

    // Depth is checked on the raw text, so a too deeply nested file is refused without being
    // handed to the parser.
    if (!jsonNestingWithin(text)) {
        log::warn(
            "Defaults file {} is nested deeper than {} levels; starting empty, it will be kept "
            "aside",
            file_.string(), kMaxJsonNesting);
        corruptOnDisk_ = true;
        return;
    }
    // With exceptions off, invalid text yields a discarded value, which is not an object, so it
    // lands in the same branch as a valid array or number.
    json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) {
        log::warn("Defaults file {} is not a JSON object; starting empty, it will be kept aside",
                  file_.string());
        corruptOnDisk_ = true;
        return;
    }
    values_ = std::move(parsed);
}

DefaultsStore& DefaultsStore::standard() {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    // operator[] inserts an empty slot for a new identifier. The store is built under the registry
    // lock, so two threads asking at once get the same object.
    auto& slot = reg.stores[reg.identifier];
    if (!slot) {
        std::filesystem::path dir(g_get_user_config_dir());
        slot = std::make_unique<DefaultsStore>(dir / safePathComponent(reg.identifier) /
                                               "defaults.json");
    }
    return *slot;
}

void DefaultsStore::setStandardIdentifier(const std::string& bundleId) {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.identifier = bundleId;
}

std::optional<json> DefaultsStore::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

bool DefaultsStore::contains(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

void DefaultsStore::set(const std::string& key, json value) {
    // Null is never stored: it behaves exactly like remove(), raising changeCount_ only if the key
    // existed.
    if (value.is_null()) {
        remove(key);
        return;
    }
    // The file nests each value one level below its key; deeper values could not be read back.
    if (!jsonValueNestingWithin(value, kMaxJsonNesting - 1)) {
        log::error("Refusing defaults value \"{}\": nested deeper than {} levels", key,
                   kMaxJsonNesting - 1);
        return;
    }
    // The nesting check runs before the lock, so a refused value leaves both the store and
    // changeCount_ untouched.
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // An equal value is not a change: changeCount_ stays put, so a later synchronize() with no
    // other edits writes nothing.
    if (it != values_.end() && *it == value) return;
    values_[key] = std::move(value);
    ++changeCount_;
}

void DefaultsStore::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (values_.erase(key) > 0) ++changeCount_;
}

bool DefaultsStore::boolForKey(const std::string& key) const {
    auto value = get(key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    // Any numeric zero is false and anything else is true: 0, 0u and 0.0 give false; -1 and 0.5
    // give true. Strings are lowercased first, so "YES" is true but "2" and "on" are false.
    if (value->is_number_integer()) return value->get<std::int64_t>() != 0;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>() != 0;
    if (value->is_number_float()) return value->get<double>() != 0.0;
    if (value->is_string()) {
        const std::string s = lowercase(value->get<std::string>());
        return s == "true" || s == "yes" || s == "1";
    }
    return false;
}

std::string DefaultsStore::stringForKey(const std::string& key) const {
    auto value = get(key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::optional<std::vector<std::string>> DefaultsStore::stringListForKey(
    const std::string& key) const {
    auto value = get(key);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> list;
    list.reserve(value->size());
    for (const auto& item : *value) {
        // One non-string element rejects the whole list; an empty array gives an empty vector
        // rather than nullopt.
        if (!item.is_string()) return std::nullopt;
        list.push_back(item.get<std::string>());
    }
    return list;
}

json DefaultsStore::snapshot() const {
    std::lock_guard lock(mutex_);
    return values_;
}

bool DefaultsStore::synchronize() {
    try {
        std::lock_guard saveLock(saveMutex_);
        json copy;
        std::uint64_t generation = 0;
        bool setAside = false;
        {
            std::lock_guard lock(mutex_);
            // Nothing pending: returns true without touching the disk, even while a corrupt file
            // still waits to be set aside.
            if (changeCount_ == savedCount_) return true;
            copy = values_;
            // generation records which change the copy holds; set() calls made during the write
            // raise changeCount_ past it.
            generation = changeCount_;
            setAside = corruptOnDisk_;
        }
        if (setAside && !setAsideCorruptFile()) return false;
        // The replace handler substitutes invalid UTF-8 in strings instead of throwing, so such a
        // string cannot block the save.
        std::string text = copy.dump(2, ' ', false, json::error_handler_t::replace);
        text.push_back('\n');
        if (!writeAtomically(text)) return false;
        std::lock_guard lock(mutex_);
        // Example: the copy was taken at change 5 and a set() during the write made it 6.
        // savedCount_ becomes 5, so the next synchronize() still finds change 6 pending.
        savedCount_ = std::max(savedCount_, generation);
        return true;
    } catch (const std::exception& e) {
        log::error("Saving defaults to {} failed: {}", file_.string(), e.what());
    } catch (...) {
        log::error("Saving defaults to {} failed", file_.string());
    }
    return false;
}

// Called with saveMutex_ held.
bool DefaultsStore::setAsideCorruptFile() {
    // Names the copy after the current Unix time, appending -1, -2 and so on while a file of that
    // name exists, so a second set-aside within one second keeps the first.
    const std::string base =
        file_.string() + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    std::string target = base;
    for (int n = 1; g_file_test(target.c_str(), G_FILE_TEST_EXISTS); ++n) {
        target = base + "-" + std::to_string(n);
    }
    if (::rename(file_.c_str(), target.c_str()) == 0) {
        log::warn("Kept the unreadable defaults file aside as {}", target);
    } else if (errno != ENOENT) {
        log::error("Cannot keep the unreadable defaults file {} aside as {}: {}", file_.string(),
                   target, std::strerror(errno));
        return false;
    }
    std::lock_guard lock(mutex_);
    // Cleared only after the rename succeeded or found no file, so a failed rename is tried again
    // on the next save.
    corruptOnDisk_ = false;
    return true;
}

// Called with saveMutex_ held.
bool DefaultsStore::writeAtomically(const std::string& text) {
    const std::filesystem::path dir = file_.parent_path();
    // Mode 0700 applies only to folders created here; an existing directory is left as it is.
    if (!dir.empty() && g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
        log::error("Cannot create the defaults directory {}: {}", dir.string(),
                   std::strerror(errno));
        return false;
    }

    // The temporary file sits next to the target, so the final rename stays on one filesystem and
    // replaces the target in one step; g_mkstemp_full fills in the XXXXXX.
    std::string temp = file_.string() + ".tmp-XXXXXX";
    int fd = g_mkstemp_full(temp.data(), O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        log::error("Cannot create a temporary file next to {}: {}", file_.string(),
                   std::strerror(errno));
        return false;
    }
    FILE* out = ::fdopen(fd, "w");
    if (!out) {
        // errno is saved before close() and unlink() can overwrite it.
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        log::error("Cannot open {} for writing: {}", temp, std::strerror(err));
        return false;
    }

    // Each step runs only if the previous one succeeded. fsync makes the bytes durable before the
    // rename makes them visible under the real name.
    bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    ok = ok && std::fflush(out) == 0;
    ok = ok && ::fsync(::fileno(out)) == 0;
    int err = ok ? 0 : errno;
    // fclose also closes fd and runs even after a failure. Its error is kept only when nothing
    // failed before, so the first errno is the one logged.
    if (std::fclose(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.c_str(), file_.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    // On any failure the temporary file is removed and the previous file stays untouched.
    if (!ok) {
        ::unlink(temp.c_str());
        log::error("Saving defaults to {} failed: {}", file_.string(), std::strerror(err));
        return false;
    }
    syncDirectory(dir);
    return true;
}

}  // namespace oriole
