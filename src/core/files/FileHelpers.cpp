#include "core/files/FileHelpers.h"

#include "core/config/Bundle.h"
#include "core/config/ConfigFile.h"
#include "core/files/FilePath.h"
#include "core/files/PathTests.h"
#include "core/files/PathText.h"
#include "core/files/UserDirectories.h"
#include "core/runtime/Digest.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "core/script/ValueConv.h"

#include <glib.h>

#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <vector>

namespace oriole {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIconPattern = "%@tmp_kx_image_%@.png";
constexpr int kIconSize = 32;
constexpr const char* kOtherAppInfo = "getOtherAppInfo";
constexpr const char* kDesktopEntryGroup = "Desktop Entry";

// An icon an application names, and the file found for it.
struct IconCandidate {
    std::string name;
    std::string file;
};

// The unique token of temporary paths: whole seconds since 1970, then a signed random number.
std::string uniqueToken() {
    const auto random = static_cast<std::int32_t>(g_random_int());
    return std::to_string(static_cast<long long>(std::time(nullptr))) + std::to_string(random);
}

bool hasParentStep(const std::string& name) {
    for (const auto& piece : fs::path(name))
        if (piece == "..") return true;
    return false;
}

// An icon named by a desktop entry: an absolute file, else a theme name looked up in the
// hicolor theme and the pixmaps folders of the data directories.
std::optional<std::string> desktopIconFile(const std::string& icon) {
    std::error_code ec;
    if (!icon.empty() && icon[0] == '/') {
        if (fs::is_regular_file(icon, ec)) return icon;
        return std::nullopt;
    }
    if (icon.empty() || icon.find('/') != std::string::npos) return std::nullopt;
    std::vector<std::string> dataDirs{g_get_user_data_dir()};
    for (const gchar* const* dir = g_get_system_data_dirs(); dir && *dir; ++dir)
        dataDirs.emplace_back(*dir);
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
        for (const char* ext : kExtensions) {
            const fs::path candidate = fs::path(base) / "pixmaps" / (icon + ext);
            if (fs::is_regular_file(candidate, ec)) return candidate.string();
        }
    }
    return std::nullopt;
}

// The desktop entry's group loaded from the file; none when the file holds no entry.
GKeyFilePtr loadDesktopEntry(const std::string& path) {
    GKeyFilePtr keys(g_key_file_new());
    const FileRead entry = readRegularFile(path);
    if (!entry.bytes ||
        !g_key_file_load_from_data(keys.get(), entry.bytes->data(), entry.bytes->size(),
                                   G_KEY_FILE_NONE, nullptr) ||
        !g_key_file_has_group(keys.get(), kDesktopEntryGroup))
        return nullptr;
    return keys;
}

// The record of a desktop entry, its icon added to `icons`; none when the file holds no entry.
std::optional<nlohmann::json> desktopEntryRecord(const std::string& path,
                                                 std::vector<IconCandidate>& icons) {
    const GKeyFilePtr keys = loadDesktopEntry(path);
    if (!keys) return std::nullopt;
    auto text = [&](const char* key, bool localised = false) -> std::optional<std::string> {
        gchar* value = localised
                           ? g_key_file_get_locale_string(keys.get(), kDesktopEntryGroup, key,
                                                          nullptr, nullptr)
                           : g_key_file_get_string(keys.get(), kDesktopEntryGroup, key, nullptr);
        if (!value) return std::nullopt;
        return takeString(value);
    };
    nlohmann::json record = nlohmann::json::object();
    record["AppId"] = files::fileNameWithoutExtension(path);
    if (auto name = text("Name", true)) record["AppName"] = *name;
    if (auto version = text("X-AppVersion"))
        record["AppVersion"] = *version;
    else if (auto version = text("Version"))
        record["AppVersion"] = *version;
    if (auto categories = text("Categories")) record["AppCategoryType"] = *categories;
    if (auto icon = text("Icon"))
        if (auto file = desktopIconFile(*icon)) icons.push_back({*icon, *file});
    return record;
}

// The icon files a bundle's information dictionary names, found in its resources.
void addBundleIcons(const Bundle& bundle, const std::string& path,
                    std::vector<IconCandidate>& icons) {
    const auto& info = bundle.info();
    for (const char* key : {"CFBundleIconFile", "CFBundleTypeIconFile"}) {
        if (!info.contains(key)) continue;
        const std::string name = describe(&info[key]);
        if (name.empty() || hasParentStep(name)) continue;
        const std::string resources = bundle.resourcesDir().string();
        for (const std::string& candidate :
             {resources + "/" + name + ".icns", path + "/Contents/Resources/" + name}) {
            if (files::pathIsFile(candidate)) {
                icons.push_back({name, candidate});
                break;
            }
        }
    }
}

// The record of a bundle, its icons added to `icons`; none when the path is no bundle.
std::optional<nlohmann::json> bundleRecord(const std::string& path,
                                           std::vector<IconCandidate>& icons) {
    std::string error;
    auto bundle = Bundle::open(path, error);
    if (!bundle) return std::nullopt;
    const auto& info = bundle->info();
    nlohmann::json record = nlohmann::json::object();
    auto put = [&](const char* key, std::initializer_list<const char*> sources) {
        for (const char* source : sources)
            if (info.contains(source)) {
                record[key] = describe(&info[source]);
                return;
            }
    };
    put("AppId", {"CFBundleIdentifier"});
    put("AppName", {"CFBundleDisplayName", "CFBundleName", "CFBundleExecutable"});
    put("AppVersion", {"CFBundleShortVersionString", "CFBundleVersion"});
    put("AppBuildVersion", {"CFBundleVersion"});
    put("AppCategoryType", {"LSApplicationCategoryType"});
    addBundleIcons(*bundle, path, icons);
    return record;
}

}  // namespace

FileHelpers::FileHelpers(const UserDirectories& directories) : directories_(directories) {}

// ---- temporary paths ----------------------------------------------------------------------

std::string FileHelpers::newTempFilePath(const std::optional<std::string>& tail) const {
    // The token and the tail make one name directly in the temporary folder: a tail that
    // holds a separator, a NUL or a control character has them escaped (safePathComponent),
    // so it never names a sub-path or steps out. No tail is an empty one.
    return directories_.tempDir() + safePathComponent(uniqueToken() + "_" + tail.value_or(""));
}

std::string FileHelpers::tempFilePathFromPattern(const std::string& pattern) const {
    const std::string fills[] = {directories_.tempDir(), uniqueToken()};
    std::string result;
    std::size_t from = 0;
    for (const auto& fill : fills) {
        const std::size_t at = pattern.find("%@", from);
        if (at == std::string::npos) break;
        result += pattern.substr(from, at - from) + fill;
        from = at + 2;
    }
    return result + pattern.substr(from);
}

// ---- icons --------------------------------------------------------------------------------

std::string FileHelpers::iconPngPath(const std::string& path, const IconRenderer& render) const {
    if (!files::pathExists(path) || !files::pathIsReadable(path) || !render) return {};
    // One file per item, rewritten each time: asking again never leaves another file behind.
    const std::string png = directories_.tempDir() + "tmp_kx_image_" + md5OfText(path) + ".png";
    try {
        if (render(path, png, kIconSize) && files::pathIsFile(png)) return png;
    } catch (...) {
    }
    return {};
}

// ---- another application's record --------------------------------------------------------

void FileHelpers::addIcon(nlohmann::json& record, const std::string& name, const std::string& file,
                          const ImageConverter& convert) const {
    record["AppIconValue"] = name;
    record["AppIconPath"] = file;
    const std::string png = tempFilePathFromPattern(kIconPattern);
    if (files::copyAsPng(file, png, convert)) record["AppIcon2PngPath"] = png;
}

OtherAppInfo FileHelpers::otherAppInfo(const std::string& path,
                                       const ImageConverter& convert) const {
    try {
        if (!files::pathExists(path)) return std::monostate{};
        std::vector<IconCandidate> icons;
        const bool desktopEntry = path.ends_with(".desktop") && files::pathIsFile(path);
        auto record = desktopEntry ? desktopEntryRecord(path, icons) : bundleRecord(path, icons);
        if (!record) return std::monostate{};
        if (!icons.empty()) addIcon(*record, icons.front().name, icons.front().file, convert);
        return std::move(*record);
    } catch (const std::exception& e) {
        log::error("{} [Line {}] error = {}", kOtherAppInfo, __LINE__, e.what());
        return std::string(e.what());
    }
}

}  // namespace oriole
