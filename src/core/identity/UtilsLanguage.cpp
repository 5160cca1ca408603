// The user's language choice, kept in the application's defaults store.
#include "core/store/DefaultsStore.h"
#include "core/Utils.h"

#include <glib.h>

#include <algorithm>

namespace oriole {
namespace {

constexpr const char* kUserLanguage = "userLanguage";
constexpr const char* kAppleLanguages = "AppleLanguages";

// A locale name such as "zh_TW.UTF-8@variant" as a language code: "zh-Hant"; "en_US" gives
// "en-US", "de" gives "de". Empty for "C", "POSIX" and names that are not locale names.
std::string languageCode(const std::string& locale) {
    std::string name = locale.substr(0, locale.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return {};
    const std::size_t underscore = name.find('_');
    std::string language = name.substr(0, underscore);
    std::string region = underscore == std::string::npos ? "" : name.substr(underscore + 1);
    auto letters = [](char c) { return g_ascii_isalpha(c); };
    auto lettersOrDigits = [](char c) { return g_ascii_isalnum(c); };
    if (language.empty() || !std::all_of(language.begin(), language.end(), letters) ||
        !std::all_of(region.begin(), region.end(), lettersOrDigits))
        return {};
    for (char& c : language) c = g_ascii_tolower(c);
    for (char& c : region) c = g_ascii_toupper(c);
    if (language == "zh") {
        const bool traditional = region == "TW" || region == "HK" || region == "MO";
        return traditional ? "zh-Hant" : "zh-Hans";
    }
    return region.empty() ? language : language + "-" + region;
}

}  // namespace

std::vector<std::string> Utils::appleLanguages() {
    auto stored = DefaultsStore::standard().stringListForKey(kAppleLanguages);
    if (stored && !stored->empty()) return *stored;
    std::vector<std::string> codes;
    for (const gchar* const* names = g_get_language_names(); names && *names; ++names) {
        std::string code = languageCode(*names);
        if (code.empty() || std::find(codes.begin(), codes.end(), code) != codes.end()) continue;
        // A bare "zh" after a regional Chinese locale adds no second script.
        const bool chineseSeen = std::any_of(codes.begin(), codes.end(),
                                             [](const auto& c) { return c.starts_with("zh-"); });
        const std::string locale = *names;
        if (locale.substr(0, locale.find_first_of(".@")) == "zh" && chineseSeen) continue;
        codes.push_back(std::move(code));
    }
    if (codes.empty()) codes.push_back("en");
    return codes;
}

std::string Utils::curUserLanguage() {
    DefaultsStore& defaults = DefaultsStore::standard();
    std::string language = defaults.stringForKey(kUserLanguage);
    if (!language.empty()) return language;
    language = curAppleLanguage();
    defaults.set(kUserLanguage, language);
    defaults.synchronize();
    return language;
}

std::string Utils::curAppleLanguage() {
    const auto languages = appleLanguages();
    return languages.empty() ? std::string() : languages.front();
}

std::string Utils::curAppleSupportLanguagesJSONString() {
    return nlohmann::json(appleLanguages())
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool Utils::setUserLanguage(const std::string& code) {
    DefaultsStore& defaults = DefaultsStore::standard();
    defaults.set(kUserLanguage, code);
    defaults.synchronize();
    return curUserLanguage() == code;
}

}  // namespace oriole
