#include "core/identity/AppIdentity.h"

#include "core/config/Bundle.h"
#include "core/script/ValueConv.h"

#include <utility>

namespace oriole {

LaunchArguments::LaunchArguments(std::vector<std::string> argv) : argv_(std::move(argv)) {}

void LaunchArguments::replace(std::vector<std::string> argv) {
    std::lock_guard lock(mutex_);
    argv_ = std::move(argv);
}

std::vector<std::string> LaunchArguments::afterProgram() const {
    std::lock_guard lock(mutex_);
    if (argv_.empty()) return {};
    return std::vector<std::string>(argv_.begin() + 1, argv_.end());
}

AppIdentity::AppIdentity(const Bundle& bundle, const LaunchArguments& arguments)
    : bundle_(bundle), arguments_(arguments) {}

// An identity entry of the information dictionary as text. Texts are taken as they are and
// numbers as they read ("CFBundleVersion": 42 is "42"); any other value (an object, a list, a
// boolean) is no identity and reads as a missing entry, "(null)".
std::string AppIdentity::infoText(const char* key) const {
    const nlohmann::json* value = bundle_.infoValue(key);
    if (value && !value->is_string() && !value->is_number()) return describe(nullptr);
    return describe(value);
}

std::string AppIdentity::name() const {
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
        std::string name = infoText(key);
        if (!name.empty() && name != "(null)") return name;
    }
    return infoText("CFBundleExecutable");
}

std::string AppIdentity::identifier() const {
    return infoText("CFBundleIdentifier");
}

std::string AppIdentity::version() const {
    return infoText("CFBundleShortVersionString");
}

std::string AppIdentity::buildVersion() const {
    return infoText("CFBundleVersion");
}

std::vector<std::string> AppIdentity::arguments() const {
    return arguments_.afterProgram();
}

}  // namespace oriole
