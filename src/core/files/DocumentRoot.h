// How a document root is served: a request path mapped to a file under the root without
// leaving it, the file opened without following links it did not check, byte ranges and MIME
// types. Shared by the embedded server and the app scheme; pure functions over the file system.
#pragma once

#include <sys/stat.h>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oriole::files {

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

/// The MIME type a file is served with, from its name.
std::string mimeTypeFor(const std::string& path);

}  // namespace oriole::files
