#include "bridge/WebMenuItemSettings.h"

#include "bridge/WebViewDelegate.h"

#include <cmath>
#include <string>
#include <utility>

namespace oriole::bridge {
namespace {

std::string tagKey(long tag) {
    return "tag" + std::to_string(tag);
}

// The engine's standard context-menu items by name, with their tags (8 and 18 have none), in
// the order the table is made.
constexpr std::pair<const char*, long> kItems[] = {
    {"WebMenuItemTagOpenLinkInNewWindow", 1},
    {"WebMenuItemTagDownloadLinkToDisk", 2},
    {"WebMenuItemTagCopyLinkToClipboard", 3},
    {"WebMenuItemTagOpenImageInNewWindow", 4},
    {"WebMenuItemTagDownloadImageToDisk", 5},
    {"WebMenuItemTagCopyImageToClipboard", 6},
    {"WebMenuItemTagOpenFrameInNewWindow", 7},
    {"WebMenuItemTagGoBack", 9},
    {"WebMenuItemTagGoForward", 10},
    {"WebMenuItemTagStop", 11},
    {"WebMenuItemTagOpenWithDefaultApplication", 23},
    {"WebMenuItemTagReload", 12},
    {"WebMenuItemTagCut", 13},
    {"WebMenuItemTagPaste", 14},
    {"WebMenuItemTagSpellingGuess", 15},
    {"WebMenuItemTagNoGuessesFound", 16},
    {"WebMenuItemTagIgnoreSpelling", 17},
    {"WebMenuItemTagOther", 19},
    {"WebMenuItemTagSearchInSpotlight", 20},
    {"WebMenuItemTagSearchWeb", 21},
    {"WebMenuItemTagLookUpInDictionary", 22},
};

}  // namespace

std::shared_ptr<BridgeObject> WebMenuItemSettings::create(WebViewDelegate& root) {
    return std::make_shared<WebMenuItemSettings>(root.webView());
}

WebMenuItemSettings::WebMenuItemSettings(std::weak_ptr<ScriptTarget> webView)
    : webView_(std::move(webView)) {
    for (const auto& [name, tag] : kItems) {
        settings_[tagKey(tag)] = false;
        _settinsKeyMap[name] = tagKey(tag);
    }
}

const BridgeClass& WebMenuItemSettings::bridgeClass() const {
    return scriptClass();
}

const BridgeClass& WebMenuItemSettings::scriptClass() {
    // Every operation callable (the per-tag query under its default name), no field visible.
    static BridgeClass& cls = []() -> BridgeClass& {
        static BridgeClass c("WebMenuItemSettings");
        c.names({{"setWebMenuItemsSettings:", "setWebMenuItemsSettings"},
                 {"getWebMenuItemsSettings", "getWebMenuItemsSettings"}});
        c.op("setWebMenuItemsSettings:", &WebMenuItemSettings::setWebMenuItemsSettings)
            .doc(
                "Sets the enable flags of the named standard context-menu items; other names "
                "are ignored.");
        // Every item name is a key; a value is kept as given and read as a flag.
        for (const auto& [name, tag] : kItems)
            c.option(name, "boolean", "the enable flag kept under " + tagKey(tag));
        c.op("getWebMenuItemsSettings",
             [](WebMenuItemSettings& self) { return self.getWebMenuItemsSettings(); })
            .doc(
                "Answers the table of enable flags by tag key (\"tag13\"), values as they "
                "were set; all start false.")
            .returns("{ [tagKey: string]: unknown }")
            .op("isEnableWithMenutItemsTag:", &WebMenuItemSettings::isEnableWithMenutItemsTag)
            .doc(
                "Answers whether the item with the tag number is enabled; true for a tag the "
                "table has no entry for.")
            .params({"tag"});
        return c;
    }();
    return cls;
}

void WebMenuItemSettings::setWebMenuItemsSettings(const Options& options) {
    for (const auto& [name, value] : options.values().items()) {
        const auto key = _settinsKeyMap.find(name);
        if (key != _settinsKeyMap.end() && settings_.contains(key->second))
            settings_[key->second] = value;
    }
}

bool WebMenuItemSettings::isEnableWithMenutItemsTag(double tag) const {
    // Tags are whole numbers; one beyond them names no entry.
    if (!std::isfinite(tag) || std::fabs(tag) > 1e15) return true;
    const auto found = settings_.find(tagKey(static_cast<long>(std::trunc(tag))));
    if (found == settings_.end()) return true;
    // The stored value read as a flag: numbers by their value; texts yes when they begin with
    // Y, y, T, t or a non-zero number; anything else no.
    const Value& value = *found;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        const auto first = text.find_first_not_of(" \t\n");
        if (first != std::string::npos &&
            std::string("YyTt").find(text[first]) != std::string::npos)
            return true;
        return numberArgument(value) != 0;
    }
    return false;
}

}  // namespace oriole::bridge
