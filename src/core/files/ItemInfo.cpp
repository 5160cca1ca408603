/*
 * Builds an item's attribute record from one statx call on the path, adds owner and group names
 * from the account databases, and turns the record into JSON text. copyAsPng checks the first
 * eight bytes of a regular file for the PNG signature. It then either copies the bytes unchanged
 * or hands the file to the caller's converter.
 */
#include "core/files/ItemInfo.h"

#include "core/config/ConfigFile.h"
#include "core/files/FilePath.h"
#include "core/files/PathTests.h"
#include "core/script/JsonText.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <glib.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <ctime>
#include <exception>
#include <fstream>
#include <vector>

namespace oriole::files {
namespace {

// 64 << 20 bytes, 64 MiB: the limit copyAsPng passes when it reads a PNG into memory.
constexpr std::size_t kMaxImageBytes = std::size_t{64} << 20;

// Whole seconds only, with nanoseconds dropped, always rendered in UTC: tv_sec 0 gives "1970-01-01
// 00:00:00 +0000".
std::string dateText(const struct statx_timestamp& when) {
    const std::time_t seconds = static_cast<std::time_t>(when.tv_sec);
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return text;
}

// A FIFO matches none of these tests and is reported as NSFileTypeUnknown.
const char* fileType(mode_t mode) {
    if (S_ISREG(mode)) return "NSFileTypeRegular";
    if (S_ISDIR(mode)) return "NSFileTypeDirectory";
    if (S_ISLNK(mode)) return "NSFileTypeSymbolicLink";
    if (S_ISCHR(mode)) return "NSFileTypeCharacterSpecial";
    if (S_ISBLK(mode)) return "NSFileTypeBlockSpecial";
    if (S_ISSOCK(mode)) return "NSFileTypeSocket";
    return "NSFileTypeUnknown";
}

std::optional<std::string> ownerName(uid_t uid) {
    // An entry that does not fit in 16384 bytes makes the call fail; the name key is then left out
    // of the record.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return std::string(found->pw_name);
}

std::optional<std::string> groupName(gid_t gid) {
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return std::string(found->gr_name);
}

// The attribute record of the item itself (a final link is not followed).
std::optional<nlohmann::json> attributeRecord(const std::string& path) {
    struct statx st {};
    // STATX_BTIME is requested, but a file system may not supply it; stx_mask tells which fields
    // were filled.
    if (!isFileSystemPath(path) || ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW,
                                           STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return std::nullopt;
    // 07777 keeps the set-user-ID, set-group-ID and sticky bits along with the rwx bits. makedev
    // rebuilds one device number from the split major and minor fields. Without a birth time, the
    // status-change time stands in as the creation date.
    nlohmann::json record = {
        {"NSFileType", fileType(st.stx_mode)},
        {"NSFileSize", st.stx_size},
        {"NSFilePosixPermissions", st.stx_mode & 07777},
        {"NSFileReferenceCount", st.stx_nlink},
        {"NSFileSystemNumber", makedev(st.stx_dev_major, st.stx_dev_minor)},
        {"NSFileSystemFileNumber", st.stx_ino},
        {"NSFileOwnerAccountID", st.stx_uid},
        {"NSFileGroupOwnerAccountID", st.stx_gid},
        {"NSFileModificationDate", dateText(st.stx_mtime)},
        {"NSFileCreationDate", dateText((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime)},
        {"NSFileExtensionHidden", false},
    };
    if (auto name = ownerName(st.stx_uid)) record["NSFileOwnerAccountName"] = *name;
    if (auto name = groupName(st.stx_gid)) record["NSFileGroupOwnerAccountName"] = *name;
    return record;
}

bool hasPngSignature(const std::string& path) {
    static constexpr std::array<unsigned char, 8> kSignature{0x89, 'P',  'N',  'G',
                                                             '\r', '\n', 0x1a, '\n'};
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 8> head{};
    // A file shorter than eight bytes fails the read and counts as not PNG.
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) return false;
    return head == kSignature;
}

}  // namespace

std::optional<std::string> itemAttributesJSON(const std::string& path) {
    const auto record = attributeRecord(path);
    if (!record) return std::nullopt;
    try {
        // When dictionaryToJSON answers nothing, the code falls through to a dump that replaces
        // invalid UTF-8 bytes with U+FFFD instead of throwing.
        if (auto text = dictionaryToJSON(*record)) return text;
        // No strict JSON form (a name that is not UTF-8): the plain description instead.
        return record->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception&) {
        // An item that exists but whose record cannot be serialised answers an empty text, not
        // nullopt.
        return std::string();
    }
}

bool copyAsPng(const std::string& imagePath, const std::string& outPath,
               const ImageConverter& convert) {
    // Only regular files are images: a device or a FIFO would be read without end.
    if (!isRegularFile(imagePath) || !isFileSystemPath(outPath)) return false;
    try {
        if (hasPngSignature(imagePath)) {
            // Already PNG: copied as it is, written atomically.
            const FileRead image = readRegularFile(imagePath, kMaxImageBytes);
            // When readRegularFile gives no bytes under the kMaxImageBytes limit, the copy fails.
            if (!image.bytes) return false;
            // g_file_set_contents writes a temporary file and renames it over outPath; the GError
            // is discarded, so only success or failure is reported.
            return g_file_set_contents(outPath.c_str(), image.bytes->data(),
                                       static_cast<gssize>(image.bytes->size()), nullptr);
        }
        // An empty converter answers false, and so does one that reports success but leaves no
        // regular file at outPath.
        return convert && convert(imagePath, outPath) && pathIsFile(outPath);
    } catch (...) {
        // Any exception, from reading or from the converter, becomes false.
        return false;
    }
}

}  // namespace oriole::files
