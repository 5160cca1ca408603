/*
 * Works out the user's language codes and the application's own language. preferred takes the
 * defaults' AppleLanguages list when it is non-empty, else builds codes from the locale names GLib
 * reports, converting each with languageCode and dropping repeats. userLanguage reads the stored
 * "userLanguage" entry and, while it is empty, stores the first preferred code and synchronizes,
 * so later calls return that stored value. setUserLanguage writes and synchronizes first, then
 * reads back through userLanguage.
 */
#include "core/identity/Languages.h"

#include "core/store/DefaultsStore.h"

#include <nlohmann/json.hpp>

#include <glib.h>

#include <algorithm>

namespace oriole {
namespace {

constexpr const char* kUserLanguage = "userLanguage";
constexpr const char* kAppleLanguages = "AppleLanguages";

// A locale name such as "zh_TW.UTF-8@variant" as a language code: "zh-Hant"; "en_US" gives
// "en-US", "de" gives "de". Empty for "C", "POSIX" and names that are not locale names.
std::string languageCode(const std::string& locale) {
    // Encoding and modifier are cut first: "zh_TW.UTF-8@variant" becomes "zh_TW".
    std::string name = locale.substr(0, locale.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return {};
    const std::size_t underscore = name.find('_');
    std::string language = name.substr(0, underscore);
    std::string region = underscore == std::string::npos ? "" : name.substr(underscore + 1);
    auto letters = [](char c) { return g_ascii_isalpha(c); };
    auto lettersOrDigits = [](char c) { return g_ascii_isalnum(c); };
    // The region may hold digits, so "es_419" gives "es-419"; an empty region passes the check.
    if (language.empty() || !std::all_of(language.begin(), language.end(), letters) ||
        !std::all_of(region.begin(), region.end(), lettersOrDigits))
        return {};
    for (char& c : language) c = g_ascii_tolower(c);
    for (char& c : region) c = g_ascii_toupper(c);
    // Chinese maps to a script rather than a region; a bare "zh" or "zh_CN" gives "zh-Hans".
    if (language == "zh") {
        const bool traditional = region == "TW" || region == "HK" || region == "MO";
        return traditional ? "zh-Hant" : "zh-Hans";
    }
    return region.empty() ? language : language + "-" + region;
}

// The language codes of the locale's language names, in their order, without repeats; "en"
// when none is one.
std::vector<std::string> localeLanguages() {
    std::vector<std::string> codes;
    for (const gchar* const* names = g_get_language_names(); names && *names; ++names) {
        std::string code = languageCode(*names);
        // Names such as "en_US.UTF-8" and "en_US" both give "en-US"; only the first is kept.
        if (code.empty() || std::find(codes.begin(), codes.end(), code) != codes.end()) continue;
        // A bare "zh" after a regional Chinese locale adds no second script.
        const bool chineseSeen = std::any_of(codes.begin(), codes.end(),
                                             [](const auto& c) { return c.starts_with("zh-"); });
        const std::string locale = *names;
        if (locale.substr(0, locale.find_first_of(".@")) == "zh" && chineseSeen) continue;
        codes.push_back(std::move(code));
    }
    // GLib's list usually ends in "C", which languageCode drops, so the fallback applies when no
    // real locale name is present.
    if (codes.empty()) codes.push_back("en");
    return codes;
}

}  // namespace

Languages::Languages(DefaultsStore& defaults) : defaults_(defaults) {}

std::vector<std::string> Languages::preferred() const {
    auto stored = defaults_.stringListForKey(kAppleLanguages);
    // A stored but empty list counts as no list.
    if (stored && !stored->empty()) return *stored;
    return localeLanguages();
}

std::string Languages::userLanguage() {
    std::string language = defaults_.stringForKey(kUserLanguage);
    if (!language.empty()) return language;
    language = firstPreferred();
    // Once stored, the choice no longer follows changes to the preferred list. If the first
    // preferred code is "", "" is stored and the next call repeats this step.
    defaults_.set(kUserLanguage, language);
    defaults_.synchronize();
    return language;
}

std::string Languages::firstPreferred() const {
    const auto languages = preferred();
    return languages.empty() ? std::string() : languages.front();
}

std::string Languages::preferredAsJSON() const {
    // The replace handler turns bytes that are not UTF-8 into replacement characters instead of
    // letting the dump throw.
    return nlohmann::json(preferred())
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool Languages::setUserLanguage(const std::string& code) {
    defaults_.set(kUserLanguage, code);
    defaults_.synchronize();
    // Storing "" reads back as the first preferred code, so the call reports false unless that
    // code is also empty.
    return userLanguage() == code;
}

}  // namespace oriole
