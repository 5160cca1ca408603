/*
 * Maps HTTP request paths onto files below a document root. Both entry points first split and
 * decode the path with pathSegments. fileForRequestPath then resolves it with realpath and checks
 * the result stays inside the root. openRequestedFile instead walks it segment by segment from an
 * open root descriptor without following links, and falls back to fileForRequestPath only when a
 * link is on the way. A directory answers its index.html or index.htm, and byteRanges and
 * mimeTypeFor supply the Range and Content-Type handling.
 */
#include "core/files/DocumentRoot.h"

#include "core/runtime/GlibPtr.h"

#include <gio/gio.h>
#include <glib.h>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace oriole::files {
namespace {

std::optional<std::string> realPath(const std::string& path) {
    char resolved[PATH_MAX];
    // realpath resolves every link, "." and "..", and fails when any part is missing. A
    // caller-supplied buffer must hold PATH_MAX bytes.
    if (!::realpath(path.c_str(), resolved)) return std::nullopt;
    return std::string(resolved);
}

// This compares strings only, so both sides must already be canonical. With root "/srv", "/srv/a"
// is inside but "/srv2/a" is not, because the next character must be "/". Root "/" is
// special-cased because no path continues it with a second "/".
bool isInside(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            (root == "/" || path[root.size()] == '/'));
}

bool isRegularFile(const std::string& path) {
    // g_file_test follows links, so a link to a regular file passes.
    return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

// The canonical form is what isInside needs for `root`, since it compares against realpath output.
std::optional<std::string> canonicalRoot(const std::string& root) {
    auto real = realPath(root);
    if (!real || !g_file_test(real->c_str(), G_FILE_TEST_IS_DIR)) return std::nullopt;
    return real;
}

namespace {

// The decoded segments of a request path; none when a segment may not name a file (an
// encoded "/" or NUL, ".", "..", a backslash).
std::optional<std::vector<std::string>> pathSegments(std::string_view rawPath) {
    if (rawPath.empty() || rawPath.front() != '/') return std::nullopt;
    std::vector<std::string> names;
    std::size_t start = 1;
    // The `<=` lets a trailing "/" yield one last empty segment, which is skipped like the empty
    // ones between "//". "/a//b/" gives ["a", "b"], and "/" gives no names.
    while (start <= rawPath.size()) {
        const std::size_t end = std::min(rawPath.find('/', start), rawPath.size());
        const std::string segment(rawPath.substr(start, end - start));
        start = end + 1;
        if (segment.empty()) continue;
        // Splitting happens before decoding, so a decoded name can never add a directory level.
        GCharPtr decoded(g_uri_unescape_string(segment.c_str(), "/"));
        if (!decoded) return std::nullopt;
        std::string name = decoded.get();
        // This check runs after decoding, so "%2E%2E" is refused just like "..".
        if (name == "." || name == ".." || name.find('\\') != std::string::npos)
            return std::nullopt;
        names.push_back(std::move(name));
    }
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string relative;
    // Each name gets a leading "/". No names gives an empty text, which stands for the root
    // itself.
    for (const auto& name : names) relative += "/" + name;
    return relative;
}

// O_NOFOLLOW refuses a link at the last component, and O_NONBLOCK keeps opening a FIFO from
// blocking.
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr const char* kIndexNames[] = {"index.html", "index.htm"};

// A regular file opened at `dirFd`/`name` without following a link; -1 for anything else.
int openRegularAt(int dirFd, const char* name, struct stat& st) {
    // A relative name resolves against dirFd. An absolute name, as used below with AT_FDCWD,
    // ignores it.
    const int fd = ::openat(dirFd, name, kReadFlags);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::optional<RequestedFile> fileForRequestPath(const std::string& root, std::string_view rawPath) {
    const auto names = pathSegments(rawPath);
    if (!names) return std::nullopt;
    const std::string relative = joined(*names);
    // realpath follows links anywhere in the path. A link that leads outside the root is therefore
    // caught by the containment check on its resolved form.
    auto real = realPath(root + relative);
    if (!real || !isInside(*real, root)) return std::nullopt;
    if (g_file_test(real->c_str(), G_FILE_TEST_IS_DIR)) {
        for (const char* index : kIndexNames) {
            // Each index is resolved and checked again, since the index itself may be a link that
            // leaves the root.
            auto file = realPath(*real + "/" + index);
            if (file && isInside(*file, root) && isRegularFile(*file))
                return RequestedFile{*file, relative + "/" + index};
        }
        return std::nullopt;
    }
    if (!isRegularFile(*real)) return std::nullopt;
    // `path` is the resolved location, while `relative` keeps the request's own spelling.
    return RequestedFile{*real, relative};
}

// The size comes from the fstat of this same descriptor.
OpenedFile::OpenedFile(int fd, const struct stat& st, std::string path, std::string relative)
    : fd_(fd),
      size_(std::uint64_t(st.st_size)),
      path_(std::move(path)),
      relative_(std::move(relative)) {}

// The moved-from object is left holding -1, so its destructor closes nothing.
OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      path_(std::move(other.path_)),
      relative_(std::move(other.relative_)) {}

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        path_ = std::move(other.path_);
        relative_ = std::move(other.relative_);
    }
    return *this;
}

OpenedFile::~OpenedFile() {
    if (fd_ >= 0) ::close(fd_);
}

// After release the caller owns the descriptor, and this object's destructor leaves it open.
int OpenedFile::release() {
    return std::exchange(fd_, -1);
}

namespace {

enum class Walk { Opened, Missing, Linked };

// Opens the directory or regular file at `names` under `rootFd` one step at a time, never
// through a link: Linked when a link (or a file where a directory should be) is on the way.
Walk walkTo(int rootFd, const std::vector<std::string>& names, int& fd) {
    // The walk starts at rootFd, which is never closed here. `leave` closes only descriptors this
    // walk opened.
    int dir = rootFd;
    auto leave = [&] {
        if (dir != rootFd) ::close(dir);
    };
    // Every segment but the last is opened as a directory with O_NOFOLLOW. ENOTDIR or ELOOP means
    // a link or a non-directory stands there.
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        const int next =
            ::openat(dir, names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // errno is saved before leave(), whose close may change it.
        const int error = errno;
        leave();
        if (next < 0) return error == ENOTDIR || error == ELOOP ? Walk::Linked : Walk::Missing;
        dir = next;
    }
    // With no names, the root itself is opened as ".", so "/" goes on to the index lookup.
    fd = ::openat(dir, names.empty() ? "." : names.back().c_str(), kReadFlags);
    const int error = errno;
    leave();
    if (fd >= 0) return Walk::Opened;
    // At the last step only ELOOP counts as a link. Any other failure, a permission error
    // included, is Missing.
    return error == ELOOP ? Walk::Linked : Walk::Missing;
}

}  // namespace

std::optional<OpenedFile> openRequestedFile(int rootFd, const std::string& root,
                                            std::string_view rawPath) {
    const auto names = pathSegments(rawPath);
    if (!names) return std::nullopt;
    const std::string relative = joined(*names);
    int fd = -1;
    Walk walk = walkTo(rootFd, *names, fd);
    if (walk == Walk::Opened) {
        struct stat st {};
        // The comma expression closes the descriptor, then answers none.
        if (::fstat(fd, &st) != 0) return ::close(fd), std::nullopt;
        // root + relative names this file directly, since the walk passed through no link.
        if (S_ISREG(st.st_mode)) return OpenedFile(fd, st, root + relative, relative);
        if (!S_ISDIR(st.st_mode)) return ::close(fd), std::nullopt;
        // A directory whose index is absent answers none, unless an index turns out to be a link.
        walk = Walk::Missing;
        for (const char* index : kIndexNames) {
            struct stat indexStat {};
            const int file = ::openat(fd, index, kReadFlags);
            // Indexes are opened with O_NOFOLLOW, so an index that is a link fails here with
            // ELOOP.
            if (file < 0 && errno == ELOOP) {
                walk = Walk::Linked;  // an index that is a link: resolved below
                break;
            }
            if (file >= 0 && ::fstat(file, &indexStat) == 0 && S_ISREG(indexStat.st_mode)) {
                ::close(fd);
                return OpenedFile(file, indexStat, root + relative + "/" + index,
                                  relative + "/" + index);
            }
            // A non-regular index, such as a directory named index.html, is closed and the next
            // name is tried.
            if (file >= 0) ::close(file);
        }
        ::close(fd);
    }
    // Only a walk that met a link goes on to resolve. Missing paths and directories without an
    // index end here.
    if (walk != Walk::Linked) return std::nullopt;
    const auto resolved = fileForRequestPath(root, rawPath);
    if (!resolved) return std::nullopt;
    struct stat st {};
    // The resolved path is absolute, so AT_FDCWD is ignored. openRegularAt still requires a
    // regular file on the descriptor it opens.
    const int file = openRegularAt(AT_FDCWD, resolved->path.c_str(), st);
    if (file < 0) return std::nullopt;
    return OpenedFile(file, st, resolved->path, resolved->relative);
}

namespace {

// A decimal number of at most 19 digits (so it fits), none for anything else.
std::optional<std::uint64_t> rangeNumber(std::string_view text) {
    // At most 19 digits stays below 10^19, which is below 2^64, so value * 10 + digit cannot
    // overflow.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
    }
    return value;
}

}  // namespace

std::optional<std::vector<ByteRange>> byteRanges(std::string_view header, std::uint64_t size) {
    header = trimmed(header);
    if (header.substr(0, 6) != "bytes=") return std::nullopt;
    header.remove_prefix(6);
    std::vector<ByteRange> ranges;
    std::size_t asked = 0;
    while (true) {
        const std::size_t end = std::min(header.find(','), header.size());
        const std::string_view part = trimmed(header.substr(0, end));
        // Every part counts toward kMaxRanges, including parts later dropped as out of range.
        if (++asked > kMaxRanges) return std::nullopt;
        const std::size_t dash = part.find('-');
        if (dash == std::string_view::npos) return std::nullopt;
        // A dash at position 0 is the suffix form, and the 0 in `first` is only a placeholder.
        const auto first =
            dash == 0 ? std::optional<std::uint64_t>(0) : rangeNumber(part.substr(0, dash));
        const std::string_view tail = part.substr(dash + 1);
        // An empty tail, as in "500-", means up to the end of the file.
        const auto last =
            tail.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : rangeNumber(tail);
        // A bare "-" has neither number and is refused.
        if (!first || !last || (dash == 0 && tail.empty())) return std::nullopt;
        if (dash == 0) {  // the last N bytes
            // With size 1000, "-500" gives 500..999 and "-2000" gives 0..999. "-0", or any suffix
            // on an empty file, adds nothing.
            if (*last > 0 && size > 0) ranges.push_back({size - std::min(*last, size), size - 1});
        } else {
            // A reversed part such as "9-5" refuses the whole header.
            if (*last < *first) return std::nullopt;
            // A start at or past the end is dropped, and the end is clipped. With size 1000,
            // "900-5000" gives 900..999.
            if (*first < size) ranges.push_back({*first, std::min(*last, size - 1)});
        }
        if (end == header.size()) break;
        header.remove_prefix(end + 1);
    }
    // A header whose parts all fall outside the file answers none, the same as a malformed one.
    if (ranges.empty()) return std::nullopt;
    std::sort(ranges.begin(), ranges.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
    std::vector<ByteRange> merged{ranges.front()};
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        // `last` is at most size - 1, so adding 1 cannot wrap. Touching ranges merge, so
        // "0-99,100-199" becomes 0..199.
        if (ranges[i].first <= merged.back().last + 1)
            merged.back().last = std::max(merged.back().last, ranges[i].last);
        else
            merged.push_back(ranges[i]);
    }
    return merged;
}

std::string mimeTypeFor(const std::string& path) {
    // The types pages depend on (module scripts need an exact script type) are fixed here;
    // the rest comes from the shared MIME database.
    static const std::map<std::string, std::string> kWebTypes = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"wasm", "application/wasm"},
        {"txt", "text/plain; charset=utf-8"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"map", "application/json"},
    };
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    // An extension counts only when the dot follows the last slash. "v1.2/readme" has none.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string extension = path.substr(dot + 1);
        // The extension is lowercased, so "INDEX.HTML" matches "html".
        for (char& c : extension) c = static_cast<char>(g_ascii_tolower(c));
        if (auto known = kWebTypes.find(extension); known != kWebTypes.end()) return known->second;
    }
    // The guess uses only the name, with no file data. When nothing is known, the answer is
    // application/octet-stream.
    GCharPtr guessed(g_content_type_guess(path.c_str(), nullptr, 0, nullptr));
    GCharPtr mime(guessed ? g_content_type_get_mime_type(guessed.get()) : nullptr);
    return mime ? mime.get() : "application/octet-stream";
}

}  // namespace oriole::files
