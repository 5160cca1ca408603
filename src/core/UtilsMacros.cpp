/*
 * Expands placeholders such as ${HOME} and ${APP_NAME} in an optional text with the home
 * directory, the main bundle's paths and the application's name and identifier.
 */
#include "core/Bundle.h"
#include "core/Utils.h"

#include <glib.h>

namespace oriole {
namespace {

void replaceAll(std::string& text, const std::string& token, const std::string& value) {
    // Searching resumes after the inserted value, so that value is never expanded again: replacing
    // "a" with "aa" in "aa" gives "aaaa".
    for (std::size_t at = text.find(token); at != std::string::npos;
         at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
}

}  // namespace

std::optional<std::string> Utils::update_env_string(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const Bundle& bundle = Bundle::main();
    std::string result = *text;
    replaceAll(result, "${HOME}", g_get_home_dir());
    replaceAll(result, "${BUNDLE}", bundle.path().string());
    replaceAll(result, "${BUNDEL_RESOURCE}", bundle.resourcesDir().string());
    replaceAll(result, "${BUNDEL_PLUGIN}", bundle.pluginsDir().string());
    replaceAll(result, "${APP_NAME}", getAppName());
    replaceAll(result, "${APP_ID}", getAppIdentifier());
    return result;
}

std::string Utils::update_spec_fix_string(const std::string& text) {
    return text;
}

}  // namespace oriole
