// Identity, launch arguments, resource lookup, text conversions, the MD5 digest and the
// process report of the utility singleton.
#include "core/Utils.h"
#include "core/config/Bundle.h"
#include "core/files/FilePath.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "core/script/ValueConv.h"

#include <glib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace oriole {
namespace {

struct ProcessState {
    std::mutex mutex;
    std::vector<std::string> argv;
};

ProcessState& processState() {
    static auto* state = new ProcessState;
    return *state;
}

// An identity entry of the information dictionary as text. Texts are taken as they are and
// numbers as they read ("CFBundleVersion": 42 is "42"); any other value (an object, a list, a
// boolean) is no identity and reads as a missing entry, "(null)".
std::string infoText(const char* key) {
    const nlohmann::json* value = Bundle::main().infoValue(key);
    if (value && !value->is_string() && !value->is_number()) return describe(nullptr);
    return describe(value);
}

std::string lowercase(const std::string& text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return takeString(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())));
    std::string lowered = text;
    for (char& c : lowered) c = g_ascii_tolower(c);
    return lowered;
}

// A random UUID made once for the life of the process.
const std::string& processGuid() {
    static const std::string guid = takeString(g_uuid_string_random());
    return guid;
}

std::string osVersionText() {
    struct utsname names {};
    if (uname(&names) != 0) return "unknown";
    return std::string(names.sysname) + " " + names.release + " (" + names.version + ")";
}

}  // namespace

// ---- identity -----------------------------------------------------------------------------

std::string Utils::getAppName() {
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
        std::string name = infoText(key);
        if (!name.empty() && name != "(null)") return name;
    }
    return infoText("CFBundleExecutable");
}
std::string Utils::getAppIdentifier() {
    return infoText("CFBundleIdentifier");
}
std::string Utils::getAppVersion() {
    return infoText("CFBundleShortVersionString");
}
std::string Utils::getAppBuildVersion() {
    return infoText("CFBundleVersion");
}

void Utils::setLaunchArguments(std::vector<std::string> argv) {
    auto& state = processState();
    std::lock_guard lock(state.mutex);
    state.argv = std::move(argv);
}

std::vector<std::string> Utils::getAppArgv() {
    auto& state = processState();
    std::lock_guard lock(state.mutex);
    if (state.argv.empty()) return {};
    return std::vector<std::string>(state.argv.begin() + 1, state.argv.end());
}

// ---- resources and window metrics ---------------------------------------------------------

std::optional<std::string> Utils::pathForResource(const std::string& relativePath) {
    namespace fs = std::filesystem;
    if (!isFileSystemPath(relativePath)) return std::nullopt;
    // The last piece is the file name; the others form the subdirectory. Empty pieces and "."
    // add nothing; ".." would leave the resources directory and is refused.
    fs::path relative;
    std::string name;
    std::size_t start = 0;
    while (start <= relativePath.size()) {
        std::size_t slash = relativePath.find('/', start);
        if (slash == std::string::npos) slash = relativePath.size();
        std::string piece = relativePath.substr(start, slash - start);
        start = slash + 1;
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") return std::nullopt;
        if (!name.empty()) relative /= name;
        name = std::move(piece);
    }
    if (name.empty() || relativePath.ends_with("/")) return std::nullopt;
    const fs::path candidate = Bundle::main().resourcesDir() / relative / name;
    std::error_code ec;
    if (!fs::exists(candidate, ec)) return std::nullopt;
    return candidate.lexically_normal().string();
}

// ---- text conversions ---------------------------------------------------------------------

std::optional<std::string> Utils::convertDictionaryToJSON(const nlohmann::json& dictionary) {
    if (dictionary.is_null() || dictionary.is_discarded()) return std::nullopt;
    try {
        return dictionary.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::string Utils::obj2string(const nlohmann::json* value) {
    try {
        return describe(value);
    } catch (const nlohmann::json::exception&) {
        // Text that is not UTF-8 cannot be rendered strictly; replace the bad bytes.
        return value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

std::string Utils::obj2string(const nlohmann::json& value) {
    return obj2string(&value);
}

std::string Utils::webUrlToMacUrl(const std::string& url) {
    std::string lowered = lowercase(url);
    for (const char* scheme : {"http://", "https://"}) {
        if (lowered.starts_with(scheme)) return lowered.substr(std::strlen(scheme));
    }
    return lowered;
}

std::string Utils::md5Digest(const std::string& text) {
    const std::size_t length = std::strlen(text.c_str());  // up to the first NUL
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_MD5);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()),
                      static_cast<gssize>(length));
    std::string digest = g_checksum_get_string(checksum);
    g_checksum_free(checksum);
    return digest;
}

// ---- process report -----------------------------------------------------------------------

void Utils::printProcessInfo() {
    const long total = sysconf(_SC_NPROCESSORS_CONF);
    const long active = sysconf(_SC_NPROCESSORS_ONLN);
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    const unsigned long long memory =
        (pages > 0 && pageSize > 0)
            ? static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize)
            : 0ULL;
    log::info("NSProcessInfo:");
    log::info("\tProcess Name: {}", program_invocation_short_name);
    log::info("\tPID: {}", static_cast<int>(getpid()));
    log::info("\tProcess GUID: {}", processGuid());
    log::info("\tOS Version: {}", osVersionText());
    log::info("\tTotal Processors: {}", total);
    log::info("\tActive Processors: {}", active);
    log::info("\tTotal RAM: {} bytes", memory);
}

}  // namespace oriole
