/*
 * Opens a bundle directory by reading Contents/Info.json as a JSON object, keeps one process-wide
 * main bundle, and resolves paths inside it. main creates an empty Bundle when setMain has not
 * run, so hasMain is also true after any main call. locateBundle chooses the directory from the
 * command line, then ORIOLE_BUNDLE, then where the running program or the name it was started by
 * lies.
 */
#include "core/config/Bundle.h"

#include "core/config/ConfigFile.h"
#include "core/files/FilePath.h"

#include <memory>
#include <system_error>

namespace oriole {
namespace {

std::unique_ptr<Bundle>& mainSlot() {
    static std::unique_ptr<Bundle> bundle;
    return bundle;
}

}  // namespace

std::optional<Bundle> Bundle::open(const std::filesystem::path& dir, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (dir.empty()) {
        error = "no application bundle given (use --bundle DIR or ORIOLE_BUNDLE)";
        return std::nullopt;
    }
    // A NUL byte would cut the path short and name another directory.
    if (dir.native().find('\0') != std::string::npos || !fs::is_directory(dir, ec)) {
        error = "application bundle not found: " + dir.string();
        return std::nullopt;
    }
    const fs::path infoPath = dir / "Contents" / "Info.json";
    JsonFileRead file = readJsonFile(infoPath.string());
    // NotUtf8 and NotJson fall through to the object check below, which refuses any read that gave
    // no JSON object.
    switch (file.problem) {
        case FileProblem::None:
            break;
        case FileProblem::Missing:
        case FileProblem::Unreadable:
            error = "cannot read " + infoPath.string() + " (not an application bundle)";
            return std::nullopt;
        case FileProblem::Directory:
        case FileProblem::NotRegular:
        case FileProblem::TooLarge:
        case FileProblem::TooDeep:
            error = infoPath.string() + " " + file.error;
            return std::nullopt;
        case FileProblem::NotUtf8:
        case FileProblem::NotJson:
            break;
    }
    if (!file.value || !file.value->is_object()) {
        error = infoPath.string() + " is not a JSON object";
        return std::nullopt;
    }
    nlohmann::json info = std::move(*file.value);
    Bundle bundle;
    // On failure, absolute yields an empty path. A normalised "/x/app/" keeps an empty file name,
    // which the next step removes to give "/x/app".
    bundle.path_ = fs::absolute(dir, ec).lexically_normal();
    if (!bundle.path_.empty() && bundle.path_.filename().empty())
        bundle.path_ = bundle.path_.parent_path();
    bundle.info_ = std::move(info);
    return bundle;
}

const Bundle& Bundle::main() {
    auto& slot = mainSlot();
    // hasMain becomes true here even though no bundle was opened.
    if (!slot) slot = std::make_unique<Bundle>();
    return *slot;
}

void Bundle::setMain(Bundle bundle) {
    mainSlot() = std::make_unique<Bundle>(std::move(bundle));
}

bool Bundle::hasMain() {
    return mainSlot() != nullptr;
}

std::filesystem::path Bundle::executablePath() const {
    std::error_code ec;
    // This works only on Linux; on error the path is empty.
    return std::filesystem::read_symlink("/proc/self/exe", ec);
}

std::optional<std::string> Bundle::resourcePath(const std::string& relativePath) const {
    namespace fs = std::filesystem;
    if (!isFileSystemPath(relativePath)) return std::nullopt;
    // The last piece is the file name; the others form the subdirectory. Empty pieces and "."
    // add nothing; ".." would leave the resources directory and is refused.
    fs::path relative;
    std::string name;
    std::size_t start = 0;
    // Using <= lets the piece after the last "/" through. For "img/./a.png" the loop ends with
    // relative "img" and name "a.png", since each new piece pushes the previous name into
    // relative.
    while (start <= relativePath.size()) {
        std::size_t slash = relativePath.find('/', start);
        if (slash == std::string::npos) slash = relativePath.size();
        std::string piece = relativePath.substr(start, slash - start);
        start = slash + 1;
        if (piece.empty() || piece == ".") continue;
        // "a/../b" is refused outright rather than resolved.
        if (piece == "..") return std::nullopt;
        if (!name.empty()) relative /= name;
        name = std::move(piece);
    }
    // A trailing "/" or a text made only of empty pieces names no file.
    if (name.empty() || relativePath.ends_with("/")) return std::nullopt;
    const fs::path candidate = resourcesDir() / relative / name;
    std::error_code ec;
    // Only existence is checked, not that the candidate is a regular file.
    if (!fs::exists(candidate, ec)) return std::nullopt;
    return candidate.lexically_normal().string();
}

const nlohmann::json* Bundle::infoValue(const std::string& key) const {
    auto it = info_.find(key);
    return it == info_.end() ? nullptr : &*it;
}

namespace {

// The bundle whose Contents/bin holds `program`, or empty.
std::filesystem::path bundleAroundProgram(const std::filesystem::path& program) {
    const auto binDir = program.parent_path();
    // "/x/App/Contents/bin/shell" gives "/x/App".
    if (binDir.filename() == "bin" && binDir.parent_path().filename() == "Contents")
        return binDir.parent_path().parent_path();
    return {};
}

}  // namespace

std::filesystem::path locateBundle(const std::string& commandLineBundle,
                                   const std::string& invokedAs) {
    // The order is the command line, then a non-empty ORIOLE_BUNDLE, then the resolved executable,
    // then the invoked name.
    if (!commandLineBundle.empty()) return commandLineBundle;
    if (const char* env = std::getenv("ORIOLE_BUNDLE"); env && *env) return env;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        if (auto bundle = bundleAroundProgram(exe); !bundle.empty()) return bundle;
    // A link to the shell in a bundle's Contents/bin resolves to the shell elsewhere; the name
    // it was started by still lies in the bundle. A bare name was found on PATH: no place.
    if (invokedAs.find('/') == std::string::npos) return {};
    // A relative name is resolved against the current directory.
    return bundleAroundProgram(std::filesystem::absolute(invokedAs, ec).lexically_normal());
}

}  // namespace oriole
