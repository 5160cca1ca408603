/*
 * Holds the rule for which documents are the application's: an everything flag, a list of
 * normalised web origins, and folder prefixes that each end in "/". add, addFolder and addDocument
 * fill the lists without duplicates. allows tests a URL by its web origin when it has one, and
 * otherwise by its file path. entries and fromEntries turn the rule into text and back. Each
 * folder is stored as written (lexically resolved) and as its real path, and allows tests both
 * forms of a file, so a path through a symlink matches either way.
 */
#include "core/config/AppOrigins.h"

#include "core/config/AppScheme.h"
#include "core/runtime/GlibPtr.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>

namespace oriole {
namespace {

constexpr const char kEverything[] = "*";
constexpr const char kOriginEntry[] = "origin:";
constexpr const char kFolderEntry[] = "folder:";

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// The path of a file: URL, without its query and fragment; none for anything else.
std::optional<std::string> filePathOf(const std::string& url) {
    if (!startsWith(lowerAscii(url.substr(0, 7)), "file://")) return std::nullopt;
    const std::string bare = url.substr(0, url.find_first_of("?#"));
    GCharPtr path(g_filename_from_uri(bare.c_str(), nullptr, nullptr));
    if (!path || !g_path_is_absolute(path.get())) return std::nullopt;
    return std::string(path.get());
}

// "." and ".." segments resolved without touching the disk, no trailing "/".
std::string lexicalPath(const std::string& path) {
    // Relative input is taken from "/"; for example, "/srv/app/./x/../" becomes "/srv/app".
    GCharPtr canonical(g_canonicalize_filename(path.c_str(), "/"));
    return canonical.get();
}

std::optional<std::string> realPath(const std::string& path) {
    // The path must exist; a missing one gives none, and then only the lexical form is used.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

std::string withSlash(std::string folder) {
    // "/srv/app" becomes "/srv/app/", so the prefix test in allows does not match
    // "/srv/application/x".
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

std::optional<std::string> webOriginOf(const std::string& url) {
    // A blob's origin is that of the page that made it.
    const std::string target =
        startsWith(lowerAscii(url.substr(0, 5)), "blob:") ? url.substr(5) : url;
    GUriPtr owned(g_uri_parse(target.c_str(), G_URI_FLAGS_NONE, nullptr));
    GUri* parsed = owned.get();
    if (!parsed) return std::nullopt;
    const std::string scheme = lowerAscii(g_uri_get_scheme(parsed));
    const char* host = g_uri_get_host(parsed);
    const bool web = scheme == "http" || scheme == "https";
    if ((!web && scheme != kAppScheme) || !host || !*host) return std::nullopt;
    std::string origin = scheme + "://";
    const std::string name = lowerAscii(host);
    // GUri hands IPv6 literals back without their brackets.
    origin += name.find(':') != std::string::npos ? "[" + name + "]" : name;
    const int port = g_uri_get_port(parsed);
    // An app-scheme URL with any explicit port has no origin at all.
    if (!web) return port > 0 ? std::nullopt : std::optional<std::string>(origin);
    const int defaultPort = scheme == "http" ? 80 : 443;
    if (port > 0 && port != defaultPort) origin += ":" + std::to_string(port);
    return origin;
}

bool inheritsOrigin(const std::string& url) {
    const std::string lower = lowerAscii(url);
    return lower.empty() || startsWith(lower, "about:blank") || startsWith(lower, "about:srcdoc");
}

bool AppOrigins::add(const std::string& urlOrFolder) {
    if (urlOrFolder == kEverything) {
        everything_ = true;
        return true;
    }
    if (auto origin = webOriginOf(urlOrFolder)) {
        if (std::find(origins_.begin(), origins_.end(), *origin) == origins_.end())
            origins_.push_back(*origin);
        return true;
    }
    if (auto path = filePathOf(urlOrFolder)) {
        addFolder(*path);
        return true;
    }
    // A bare absolute path is taken without checking that it exists or is a directory.
    if (g_path_is_absolute(urlOrFolder.c_str())) {
        addFolder(urlOrFolder);
        return true;
    }
    return false;
}

void AppOrigins::addFolder(const std::string& folder) {
    // A NUL byte would cut the path short at the C calls below.
    if (folder.empty() || folder.find('\0') != std::string::npos) return;
    auto keep = [this](const std::string& path) {
        const std::string entry = withSlash(path);
        if (std::find(folders_.begin(), folders_.end(), entry) == folders_.end())
            folders_.push_back(entry);
    };
    keep(lexicalPath(folder));
    if (auto real = realPath(folder)) keep(*real);
}

void AppOrigins::addDocument(const std::string& location) {
    if (webOriginOf(location)) return void(add(location));
    // Text that is not a file: URL is tried as a path itself.
    const std::string path = filePathOf(location).value_or(location);
    if (!g_path_is_absolute(path.c_str())) return;
    // An existing directory names itself; anything else, even a missing path, gives its parent, so
    // "/srv/app/index.html" adds "/srv/app/".
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) return addFolder(path);
    GCharPtr folder(g_path_get_dirname(path.c_str()));
    addFolder(folder.get());
}

bool AppOrigins::allows(const std::string& url) const {
    if (everything_) return true;
    // A URL with a web origin is decided by the origin list alone, never by the folders.
    if (auto origin = webOriginOf(url))
        return std::find(origins_.begin(), origins_.end(), *origin) != origins_.end();
    const auto path = filePathOf(url);
    if (!path) return false;
    auto inFolder = [this](const std::string& file) {
        return std::any_of(folders_.begin(), folders_.end(),
                           [&](const std::string& folder) { return startsWith(file, folder); });
    };
    // The lexical form is tried first, and realpath touches the disk only when that fails.
    if (inFolder(lexicalPath(*path))) return true;
    const auto real = realPath(*path);
    return real && inFolder(*real);
}

std::vector<std::string> AppOrigins::entries() const {
    std::vector<std::string> out;
    if (everything_) out.emplace_back(kEverything);
    for (const auto& origin : origins_) out.push_back(kOriginEntry + origin);
    for (const auto& folder : folders_) out.push_back(kFolderEntry + folder);
    return out;
}

AppOrigins AppOrigins::fromEntries(const std::vector<std::string>& entries) {
    AppOrigins origins;
    const std::string originEntry = kOriginEntry, folderEntry = kFolderEntry;
    for (const auto& entry : entries) {
        // Entries are taken as written: there is no duplicate check, origins are not
        // re-normalised, folders only get a trailing "/", and unknown entries are ignored.
        if (entry == kEverything)
            origins.everything_ = true;
        else if (startsWith(entry, originEntry))
            origins.origins_.push_back(entry.substr(originEntry.size()));
        else if (startsWith(entry, folderEntry))
            origins.folders_.push_back(withSlash(entry.substr(folderEntry.size())));
    }
    return origins;
}

}  // namespace oriole
