// The delegate's window set-up: the AppExInfo window style, size and menu keys applied to the
// shown main window (start-up step S11).
#include "app/AppDelegate.h"

#include "core/AppContext.h"
#include "core/Utils.h"
#include "core/config/JsonFile.h"
#include "core/script/ValueConv.h"

namespace oriole {
namespace {

using platform::WindowButton;

bool keyBool(const nlohmann::json& dictionary, const char* key) {
    return boolValue(dictionary.at(key), key);
}

platform::Size sizeFrom(const nlohmann::json& value, const char* key, double offset) {
    return {doubleValue(arrayElement(value, 0, key), key),
            doubleValue(arrayElement(value, 1, key), key) + offset};
}

// Iterates a list-valued key; a value that is not a list is a shape fault. An element with a
// value of the wrong shape is logged and skipped.
template <typename Fn>
void forEachObject(const nlohmann::json& list, const char* key, Fn&& fn) {
    if (!list.is_array())
        throw BadValue(std::string(key) + " of type " + list.type_name() + " is not a list");
    for (const auto& element : list)
        if (element.is_object()) readKeyOrDefault([&] { fn(element); });
}

int tagOf(const nlohmann::json& element) {
    return element.contains("tag") ? static_cast<int>(integerValue(element["tag"], "tag")) : -9999;
}

// Applies one present key; a value of the wrong shape is logged and the key left unapplied,
// so one bad key never stops the set-up of the others.
template <typename Fn>
void withKey(const nlohmann::json* dictionary, const char* key, Fn&& apply) {
    if (dictionaryHasKey(key, dictionary)) readKeyOrDefault(apply);
}

// The title a menuTitleList entry (its title already expanded) gives an item titled `old`, by
// its method: "rp" replaces it, "p+" prefixes and "+s" suffixes it, "re" expands the macros of
// the old title; any other method clears it.
template <typename Expand>
std::string retitled(const std::string& old, const std::string& expandedTitle,
                     const std::string& method, Expand&& expand) {
    if (method == "rp") return expandedTitle;
    if (method == "p+") return expandedTitle + old;
    if (method == "+s") return old + expandedTitle;
    if (method == "re") return expand(old);
    return "";
}

}  // namespace

void AppDelegate::private_process_window_style(const nlohmann::json* appEx,
                                               platform::PlatformWindow& window) {
    if (!appEx) return;
    unsigned long mask = window.styleMask();
    auto applyFlag = [&](const char* key, unsigned long flag) {
        withKey(appEx, key, [&] {
            if (keyBool(*appEx, key))
                mask |= flag;
            else
                mask &= ~flag;
        });
    };
    // A cleared control flag also hides its button; the hide keys below may show it again.
    auto applyControl = [&](const char* key, unsigned long flag, WindowButton button) {
        withKey(appEx, key, [&] {
            if (keyBool(*appEx, key)) {
                mask |= flag;
            } else {
                mask &= ~flag;
                window.setButtonHidden(button, true);
            }
        });
    };

    applyFlag("hasTitleBar", platform::kStyleTitled);
    withKey(appEx, "hasShadow", [&] { window.setHasShadow(keyBool(*appEx, "hasShadow")); });
    applyFlag("hasTextured", platform::kStyleTexturedBackground);
    applyFlag("hasUnifiedTitleAndToolbarWindow", platform::kStyleUnifiedTitleAndToolbar);
    applyControl("hasCloseControls", platform::kStyleClosable, WindowButton::Close);
    applyControl("hasMinimizeControls", platform::kStyleMiniaturizable, WindowButton::Miniaturize);
    applyControl("hasResizeControls", platform::kStyleResizable, WindowButton::Zoom);
    withKey(appEx, "hasToolbarButtonControls",
            [&] { keyBool(*appEx, "hasToolbarButtonControls"); });

    _pri_process_hideButton(appEx, window, "hideCloseButton", WindowButton::Close);
    _pri_process_hideButton(appEx, window, "hideMiniaturizeButton", WindowButton::Miniaturize);
    _pri_process_hideButton(appEx, window, "hideZoomButton", WindowButton::Zoom);
    _pri_process_hideButton(appEx, window, "hideToolbarButton", WindowButton::Toolbar);
    _pri_process_hideButton(appEx, window, "hideDocumentIconButton", WindowButton::DocumentIcon);
    _pri_process_hideButton(appEx, window, "hideDocumentVersionsButton",
                            WindowButton::DocumentVersions);
    _pri_process_hideButton(appEx, window, "hideFullScreenButton", WindowButton::FullScreen);

    withKey(appEx, "contentAspectRatio", [&] {
        window.setContentAspectRatio(
            sizeFrom((*appEx)["contentAspectRatio"], "contentAspectRatio", 0));
    });

    window.setStyleMask(mask);
}

void AppDelegate::_pri_process_hideButton(const nlohmann::json* appEx,
                                          platform::PlatformWindow& window, const char* key,
                                          WindowButton button) {
    withKey(appEx, key, [&] { window.setButtonHidden(button, keyBool(*appEx, key)); });
}

void AppDelegate::private_process_window_size(const nlohmann::json* appEx,
                                              platform::PlatformWindow& window) {
    if (!appEx) return;
    double offset = 0.0;
    withKey(appEx, "autoOffset", [&] {
        if (keyBool(*appEx, "autoOffset")) offset = window.titleBarHeight();
    });
    withKey(appEx, "maxSize",
            [&] { window.setMaxSize(sizeFrom((*appEx)["maxSize"], "maxSize", offset)); });
    withKey(appEx, "minSize",
            [&] { window.setMinSize(sizeFrom((*appEx)["minSize"], "minSize", offset)); });
    withKey(appEx, "size", [&] {
        const platform::Size size = sizeFrom((*appEx)["size"], "size", offset);
        platform::Rect frame = window.frame();
        frame.width = size.width;
        frame.height = size.height;
        window.setFrame(frame, true);
    });
}

void AppDelegate::private_process_window_menu(const nlohmann::json* appEx,
                                              platform::PlatformWindow&) {
    if (!appEx) return;
    withKey(appEx, "menuHideList", [&] {
        forEachObject((*appEx)["menuHideList"], "menuHideList", [&](const nlohmann::json& e) {
            const bool hide = e.contains("hide") ? boolValue(e["hide"], "hide") : true;
            if (auto* item = getMenuItemByTag(tagOf(e))) item->setHidden(hide);
        });
    });
    withKey(appEx, "menuTitleList", [&] {
        forEachObject((*appEx)["menuTitleList"], "menuTitleList", [&](const nlohmann::json& e) {
            const std::string title = e.contains("title") ? textValue(e["title"], "title") : "";
            const std::string method =
                e.contains("method") ? textValue(e["method"], "method") : "rp";
            auto* item = getMenuItemByTag(tagOf(e));
            if (!item) return;
            const std::string old = item->title();
            const std::string expanded = expandMacros(title);
            item->setTitle(retitled(old, expanded, method,
                                    [this](const std::string& t) { return expandMacros(t); }));
        });
    });
    if (mainWindowMenuItem) mainWindowMenuItem->setTitle(context_.utils->getAppName());
}

}  // namespace oriole
