// How the embedded server maps a request to a file, which requests it refuses, and the
// replacements of its dynamic start page. Pure functions, so the rules are tested directly.
#pragma once

#include <sys/stat.h>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oriole::server {

struct RequestedFile {
    /// Where the file really is (links resolved), inside the root.
    std::string path;
    /// The request's own path under the root, before links are resolved ("/index.html" for
    /// "/" too): what decides how the file is answered.
    std::string relative;
};

/// The file a request path (without its query) names under `root` (a canonical directory):
/// the path's segments percent-decoded one by one, so an encoded "/" never separates segments;
/// "." and ".." segments, NUL, and any path whose real location (links resolved) leaves the
/// root name nothing. A directory names its "index.html", else its "index.htm", else nothing.
std::optional<RequestedFile> fileForRequestPath(const std::string& root, std::string_view rawPath);

/// A served file, open for reading.
class OpenedFile {
  public:
    OpenedFile() = default;
    OpenedFile(int fd, const struct stat& st, std::string path, std::string relative);
    OpenedFile(OpenedFile&& other) noexcept;
    OpenedFile& operator=(OpenedFile&& other) noexcept;
    ~OpenedFile();
    int fd() const { return fd_; }
    /// Gives the descriptor away: the caller closes it.
    int release();
    std::uint64_t size() const { return size_; }
    /// Where the file is, and the request's own path under the root, as in RequestedFile.
    const std::string& path() const { return path_; }
    const std::string& relative() const { return relative_; }

  private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::string path_;
    std::string relative_;
};

/// Opens the file fileForRequestPath names, never following a link it did not check and never
/// waiting on a pipe or device (a regular file only). A path without links is walked from
/// `rootFd` (the root, opened with O_PATH) one directory at a time, so nothing swapped in
/// between a check and the open can be read; a path through a link is resolved first, then
/// opened without following links.
std::optional<OpenedFile> openRequestedFile(int rootFd, const std::string& root,
                                            std::string_view rawPath);

/// The root as the server compares paths with it: its real path, without a trailing "/".
std::optional<std::string> canonicalRoot(const std::string& root);

/// Whether a Host header names this server on loopback: "localhost", "127.0.0.1" or "[::1]"
/// with `port`, or without it when `port` is 80 (a page served to another name could be a
/// DNS-rebinding attack).
bool isLoopbackHost(std::string_view host, std::uint16_t port);

/// Whether a Cookie header carries the cookie `name` with exactly `value` (compared in constant
/// time). The shell's own web views hold that cookie; nobody else knows it.
bool carriesAccessCookie(std::string_view cookieHeader, std::string_view name,
                         std::string_view value);

/// How many Host header lines a raw HTTP/1 request head holds (up to its blank line).
std::size_t hostHeaderCount(std::string_view rawHead);

/// Requests asking for more ranges than this are refused: nothing a page loads needs them.
inline constexpr std::size_t kMaxRanges = 16;

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
    std::uint64_t length() const { return last - first + 1; }
};

/// What a Range header asks of a file of `size` bytes: its ranges clamped to the file, sorted
/// and coalesced where they overlap or touch, so the answer is never larger than the file.
/// None (answered 416) for a header that cannot be read (not "bytes=", a number too large,
/// a last before its first), that asks for more than kMaxRanges ranges, or none of whose
/// ranges starts inside the file.
std::optional<std::vector<ByteRange>> byteRanges(std::string_view rangeHeader, std::uint64_t size);

/// The start page's replacements: COMPUTER_NAME, TIME, STORY, ALPHABET, QUACK, computed now.
std::map<std::string, std::string> startPageReplacements();

/// `text` with every "<separator>KEY<separator>" whose KEY has a value replaced by it.
std::string replaceTokens(const std::string& text, const std::map<std::string, std::string>& values,
                          const std::string& separator = "%%");

/// The MIME type a file is served with, from its name.
std::string mimeTypeFor(const std::string& path);

}  // namespace oriole::server
