// Item descriptions: the attribute record, icons as PNG, and another application's record.
#include "core/config/Bundle.h"
#include "core/config/ConfigFile.h"
#include "core/files/FilePath.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "core/Utils.h"
#include "core/script/ValueConv.h"

#include <fcntl.h>
#include <glib.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace oriole {
namespace {

namespace fs = std::filesystem;

// pri_getTmpFilePath fills the first "%@" with the temp folder (ending in "/") and the second with
// a fresh token, so each call gets a new name, unlike the per-item icon name in
// getFileOrDirIconPath.
constexpr const char* kIconPattern = "%@tmp_kx_image_%@.png";
// Edge size handed to the icon renderer.
constexpr int kIconSize = 32;
// 64 << 20 = 67,108,864 bytes, the cap handed to readRegularFile when a PNG is copied.
constexpr std::size_t kMaxImageBytes = std::size_t{64} << 20;

// Seconds only, in UTC: tv_sec 0 gives "1970-01-01 00:00:00 +0000"; 64 bytes hold the fixed-width
// text.
std::string dateText(const struct statx_timestamp& when) {
    const std::time_t seconds = static_cast<std::time_t>(when.tv_sec);
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return text;
}

// A FIFO matches no case here and reports the unknown type.
const char* fileType(mode_t mode) {
    if (S_ISREG(mode)) return "NSFileTypeRegular";
    if (S_ISDIR(mode)) return "NSFileTypeDirectory";
    if (S_ISLNK(mode)) return "NSFileTypeSymbolicLink";
    if (S_ISCHR(mode)) return "NSFileTypeCharacterSpecial";
    if (S_ISBLK(mode)) return "NSFileTypeBlockSpecial";
    if (S_ISSOCK(mode)) return "NSFileTypeSocket";
    return "NSFileTypeUnknown";
}

// One fixed 16384-byte buffer with no retry; any failure or an unknown uid gives nullopt.
std::optional<std::string> ownerName(uid_t uid) {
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
    if (!isFileSystemPath(path) || ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW,
                                STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return std::nullopt;
    // Permissions keep the special bits and rwx, e.g. mode 0100644 gives 0644; the device number
    // is rebuilt from major and minor; the creation date is the birth time when the file system
    // reported it, else the status-change time.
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
    // Each name key is added only when its lookup succeeds, so readers must allow it to be absent.
    if (auto name = ownerName(st.stx_uid)) record["NSFileOwnerAccountName"] = *name;
    if (auto name = groupName(st.stx_gid)) record["NSFileGroupOwnerAccountName"] = *name;
    return record;
}

// The content decides, not the extension; a file shorter than 8 bytes fails the read and counts as
// not PNG.
bool hasPngSignature(const std::string& path) {
    static constexpr std::array<unsigned char, 8> kSignature{0x89, 'P',  'N',  'G',
                                                             '\r', '\n', 0x1a, '\n'};
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 8> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) return false;
    return head == kSignature;
}

// Compares whole path elements: "a/../b" has a parent step, "a..b" does not.
bool hasParentStep(const std::string& name) {
    for (const auto& piece : fs::path(name))
        if (piece == "..") return true;
    return false;
}

// An icon named by a desktop entry: an absolute file, else a theme name looked up in the
// hicolor theme and the pixmaps folders of the data directories.
std::optional<std::string> desktopIconFile(const std::string& icon) {
    // The error_code overloads never throw; an error counts as not found.
    std::error_code ec;
    // An absolute name is accepted only if it is a regular file (links followed).
    if (!icon.empty() && icon[0] == '/') {
        if (fs::is_regular_file(icon, ec)) return icon;
        return std::nullopt;
    }
    // A relative name holding "/" is refused, so only bare theme names are searched.
    if (icon.empty() || icon.find('/') != std::string::npos) return std::nullopt;
    // The user's data folder comes first, so its icons win over system ones.
    std::vector<std::string> dataDirs{g_get_user_data_dir()};
    for (const gchar* const* dir = g_get_system_data_dirs(); dir && *dir; ++dir)
        dataDirs.emplace_back(*dir);
    // Larger sizes are tried first and scalable last, extensions in the listed order; an icon in
    // both 256x256 and 48x48 resolves to the 256x256 file.
    static const char* const kSizes[] = {"512x512", "256x256", "128x128", "96x96",
                                         "64x64",   "48x48",   "32x32",   "scalable"};
    static const char* const kExtensions[] = {".png", ".svg", ".xpm"};
    for (const auto& base : dataDirs) {
        for (const char* size : kSizes)
            for (const char* ext : kExtensions) {
                const fs::path candidate =
                    fs::path(base) / "icons/hicolor" / size / "apps" / (icon + ext);
                if (fs::is_regular_file(candidate, ec)) return candidate.string();
            }
        // pixmaps is checked after every hicolor size of the same base and before the next base.
        for (const char* ext : kExtensions) {
            const fs::path candidate = fs::path(base) / "pixmaps" / (icon + ext);
            if (fs::is_regular_file(candidate, ec)) return candidate.string();
        }
    }
    return std::nullopt;
}

}  // namespace

// nullopt when the item cannot be examined; "" when conversion throws.
std::optional<std::string> Utils::getFilePropertyJSONString(const std::string& path) {
    const auto record = attributeRecord(path);
    if (!record) return std::nullopt;
    try {
        if (auto text = convertDictionaryToJSON(*record)) return text;
        // No strict JSON form (a name that is not UTF-8): the plain description instead.
        return record->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception&) {
        return std::string();
    }
}

std::string Utils::getFileOrDirIconPath(const std::string& path, const IconRenderer& render) {
    if (!checkPathisExists(path) || !checkPathIsReadable(path) || !render) return {};
    // One file per item, rewritten each time: asking again never leaves another file behind.
    const std::string png = path_get_tempDir() + "tmp_kx_image_" + md5Digest(path) + ".png";
    try {
        // Accepted only when the renderer reports success and the output is there and not a
        // directory; an exception from the renderer gives "".
        if (render(path, png, kIconSize) && checkPathIsFile(png)) return png;
    } catch (...) {
    }
    return {};
}

bool Utils::getPNGFromImagePath(const std::string& imagePath, const std::string& outPath,
                                const ImageConverter& convert) {
    // Only regular files are images: a device or a FIFO would be read without end.
    if (!isRegularFile(imagePath) || !isFileSystemPath(outPath)) return false;
    try {
        // Sniffed by content, so a PNG with any extension is copied rather than converted.
        if (hasPngSignature(imagePath)) {
            // Already PNG: copied as it is, written atomically.
            const FileRead image = readRegularFile(imagePath, kMaxImageBytes);
            // No bytes from readRegularFile means failure.
            if (!image.bytes) return false;
            return g_file_set_contents(outPath.c_str(), image.bytes->data(),
                                       static_cast<gssize>(image.bytes->size()), nullptr);
        }
        // Everything else needs the converter; without one the answer is false.
        return convert && convert(imagePath, outPath) &&
               checkPathIsFile(outPath);
    } catch (...) {
        return false;
    }
}

// Three outcomes: monostate for a missing or unreadable item, the record, or the text of an
// exception.
OtherAppInfo Utils::getOtherAppInfo(const std::string& path, const ImageConverter& convert) {
    try {
        if (!checkPathisExists(path)) return std::monostate{};
        nlohmann::json record = nlohmann::json::object();
        std::vector<std::pair<std::string, std::string>> icons;  // name, candidate file

        // Only a file ending in ".desktop" is parsed as a desktop entry; anything else, a
        // directory so named included, goes to Bundle::open.
        if (path.ends_with(".desktop") && checkPathIsFile(path)) {
            GKeyFilePtr keys(g_key_file_new());
            const FileRead entry = readRegularFile(path);
            // A read failure, a parse failure or a missing "Desktop Entry" group each give
            // monostate.
            if (!entry.bytes ||
                !g_key_file_load_from_data(keys.get(), entry.bytes->data(), entry.bytes->size(),
                                           G_KEY_FILE_NONE, nullptr) ||
                !g_key_file_has_group(keys.get(), "Desktop Entry"))
                return std::monostate{};
            // A key absent from the group gives nullopt; the localised form asks for the current
            // locale.
            auto text = [&](const char* key, bool localised = false) -> std::optional<std::string> {
                gchar* value =
                    localised ? g_key_file_get_locale_string(keys.get(), "Desktop Entry", key,
                                                             nullptr, nullptr)
                              : g_key_file_get_string(keys.get(), "Desktop Entry", key, nullptr);
                if (!value) return std::nullopt;
                return takeString(value);
            };
            // The file name without its last extension: ".../a.b.Viewer.desktop" gives
            // "a.b.Viewer".
            record["AppId"] = getFileNameWithoutExt(path);
            if (auto name = text("Name", true)) record["AppName"] = *name;
            // X-AppVersion wins over Version when both are present.
            if (auto version = text("X-AppVersion"))
                record["AppVersion"] = *version;
            else if (auto version = text("Version"))
                record["AppVersion"] = *version;
            if (auto categories = text("Categories")) record["AppCategoryType"] = *categories;
            // The icon is kept only if it resolves to a file.
            if (auto icon = text("Icon"))
                if (auto file = desktopIconFile(*icon)) icons.emplace_back(*icon, *file);
        } else {
            std::string error;
            // On failure the error text is dropped and monostate returned.
            auto bundle = Bundle::open(path, error);
            if (!bundle) return std::monostate{};
            const auto& info = bundle->info();
            // The first source key present wins; later ones are not read.
            auto put = [&](const char* key, std::initializer_list<const char*> sources) {
                for (const char* source : sources)
                    if (info.contains(source)) {
                        record[key] = describe(&info[source]);
                        return;
                    }
            };
            put("AppId", {"CFBundleIdentifier"});
            // E.g. no display name but a bundle name: the bundle name is used.
            put("AppName", {"CFBundleDisplayName", "CFBundleName", "CFBundleExecutable"});
            put("AppVersion", {"CFBundleShortVersionString", "CFBundleVersion"});
            // Reads the same key as the AppVersion fallback, so both can hold one value.
            put("AppBuildVersion", {"CFBundleVersion"});
            put("AppCategoryType", {"LSApplicationCategoryType"});
            for (const char* key : {"CFBundleIconFile", "CFBundleTypeIconFile"}) {
                if (!info.contains(key)) continue;
                const std::string name = describe(&info[key]);
                // Names with a ".." element are skipped so candidates stay inside the bundle.
                if (name.empty() || hasParentStep(name)) continue;
                const std::string resources = bundle->resourcesDir().string();
                for (const std::string& candidate :
                     {resources + "/" + name + ".icns", path + "/Contents/Resources/" + name}) {
                    if (checkPathIsFile(candidate)) {
                        icons.emplace_back(name, candidate);
                        break;
                    }
                }
            }
        }

        // Both icon keys may add candidates, but only the first is used.
        if (!icons.empty()) {
            const auto& [name, file] = icons.front();
            record["AppIconValue"] = name;
            record["AppIconPath"] = file;
            const std::string png = pri_getTmpFilePath(kIconPattern);
            // AppIconValue and AppIconPath are set even when conversion fails; only
            // AppIcon2PngPath depends on it.
            if (getPNGFromImagePath(file, png, convert)) record["AppIcon2PngPath"] = png;
        }
        return record;
    } catch (const std::exception& e) {
        log::error("{} [Line {}] error = {}", __func__, __LINE__, e.what());
        // The exception's message is returned as the string alternative.
        return std::string(e.what());
    }
}

}  // namespace oriole
