#include "core/identity/LoginItem.h"

#include "core/config/Bundle.h"
#include "core/files/FilePath.h"
#include "core/identity/AppIdentity.h"
#include "core/runtime/Digest.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace oriole {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGroup = "Desktop Entry";

fs::path autostartDir() {
    return fs::path(g_get_user_config_dir()) / "autostart";
}

// A file URL or a plain absolute path, as a normal path without a trailing separator; empty
// when the text names no local file.
std::string normalisedPath(const std::string& urlOrPath) {
    std::string path;
    if (urlOrPath.rfind("file:", 0) == 0) {
        GErrorPtr error;
        gchar* raw = g_filename_from_uri(urlOrPath.c_str(), nullptr, GErrorOut(error));
        if (!raw) return {};
        path = takeString(raw);
    } else {
        path = urlOrPath;
    }
    if (!isFileSystemPath(path) || path[0] != '/') return {};
    std::string normal = fs::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

// Quotes one argument of an Exec value as the desktop-entry format wants it: arguments with
// reserved characters go in double quotes, inside which ", `, $ and \ are escaped; a percent
// sign is always doubled (field codes). The key-file string escaping is applied on top by
// GKeyFile when the value is stored.
std::string quoteExecArgument(const std::string& arg) {
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    bool needsQuotes = arg.empty() || arg.find_first_of(reserved) != std::string::npos;
    std::string out;
    if (needsQuotes) out += '"';
    for (char c : arg) {
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        out += c;
    }
    if (needsQuotes) out += '"';
    return out;
}

// Splits an Exec value (already unescaped by GKeyFile) into arguments: the reverse of
// quoteExecArgument. Field codes other than "%%" are dropped. nullopt for a malformed value.
std::optional<std::vector<std::string>> splitExec(const std::string& exec) {
    std::vector<std::string> args;
    std::string current;
    bool inArg = false;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == '%' && i + 1 < exec.size()) {
            if (exec[++i] == '%') {
                current += '%';
                inArg = true;
            }
            continue;
        }
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size()) {
                current += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t') {
            if (inArg) args.push_back(std::move(current));
            current.clear();
            inArg = false;
            continue;
        }
        inArg = true;
        if (c == '"') {
            quoted = true;
        } else {
            current += c;
        }
    }
    if (quoted) return std::nullopt;
    if (inArg) args.push_back(std::move(current));
    return args;
}

// The bundle an autostart entry launches, or empty when the entry is not one of ours, is
// hidden, or cannot be read.
std::string bundleOfEntry(const fs::path& file) {
    GKeyFilePtr keys(g_key_file_new());
    if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, nullptr)) return {};
    if (g_key_file_get_boolean(keys.get(), kGroup, "Hidden", nullptr)) return {};
    gchar* rawExec = g_key_file_get_string(keys.get(), kGroup, "Exec", nullptr);
    if (!rawExec) return {};
    const auto args = splitExec(takeString(rawExec));
    if (!args) return {};
    for (std::size_t i = 1; i < args->size(); ++i) {
        const std::string& arg = (*args)[i];
        if (arg == "--bundle" && i + 1 < args->size()) return normalisedPath((*args)[i + 1]);
        if (arg.rfind("--bundle=", 0) == 0) return normalisedPath(arg.substr(9));
    }
    return {};
}

// The first autostart entry, in name order, that launches `bundlePath`.
std::optional<fs::path> findEntry(const std::string& bundlePath) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(autostartDir(), ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".desktop") entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries)
        if (bundleOfEntry(entry) == bundlePath) return entry;
    return std::nullopt;
}

// A file name for the entry: the bundle identifier (as one safe path component) when there is
// one, else a name derived from the bundle path.
std::string entryFileName(const std::string& identifier, const std::string& bundlePath) {
    const bool usable = !identifier.empty() && identifier != "(null)" &&
                        g_utf8_validate(identifier.c_str(), -1, nullptr);
    if (usable) return safePathComponent(identifier + ".desktop");
    return "oriole-" + hexDigest(G_CHECKSUM_MD5, bundlePath) + ".desktop";
}

// The autostart entry that runs `executable` for the bundle, named `name`.
GKeyFilePtr entryKeys(const std::string& name, const std::string& executable,
                      const std::string& bundlePath) {
    GKeyFilePtr keys(g_key_file_new());
    g_key_file_set_string(keys.get(), kGroup, "Type", "Application");
    g_key_file_set_string(keys.get(), kGroup, "Name", name.c_str());
    g_key_file_set_string(
        keys.get(), kGroup, "Exec",
        (quoteExecArgument(executable) + " --bundle " + quoteExecArgument(bundlePath)).c_str());
    g_key_file_set_boolean(keys.get(), kGroup, "Terminal", FALSE);
    g_key_file_set_boolean(keys.get(), kGroup, "X-GNOME-Autostart-enabled", TRUE);
    return keys;
}

}  // namespace

LoginItem::LoginItem(const Bundle& bundle, const AppIdentity& identity)
    : bundle_(bundle), identity_(identity) {}

bool LoginItem::isEnabled(const std::string& bundleUrl) const {
    const std::string bundlePath = normalisedPath(bundleUrl);
    if (bundlePath.empty()) return false;
    return findEntry(bundlePath).has_value();
}

void LoginItem::setEnabled(const std::string& bundleUrl, bool enabled) const {
    const std::string bundlePath = normalisedPath(bundleUrl);
    if (bundlePath.empty()) return;
    const auto existing = findEntry(bundlePath);
    if (!enabled) {
        if (existing) g_unlink(existing->c_str());
        return;
    }
    if (!existing) addEntry(bundlePath);
}

void LoginItem::addEntry(const std::string& bundlePath) const {
    // Desktop entries are UTF-8 text: a bundle path that is not cannot be written into one.
    if (!g_utf8_validate(bundlePath.c_str(), -1, nullptr)) {
        log::warn("cannot add a login item for a bundle path that is not UTF-8");
        return;
    }
    const std::string executable = bundle_.executablePath().string();
    if (executable.empty() || !g_utf8_validate(executable.c_str(), -1, nullptr)) {
        log::warn("cannot add a login item: the shell executable is unknown");
        return;
    }
    const std::string name = takeString(g_utf8_make_valid(identity_.name().c_str(), -1));
    const GKeyFilePtr keys = entryKeys(name, executable, bundlePath);
    std::error_code ec;
    fs::create_directories(autostartDir(), ec);
    const fs::path file = autostartDir() / entryFileName(identity_.identifier(), bundlePath);
    GErrorPtr error;
    if (!g_key_file_save_to_file(keys.get(), file.c_str(), GErrorOut(error)))
        log::warn("cannot write the login item {}: {}", file.string(),
                  error ? error->message : "unknown error");
}

}  // namespace oriole
