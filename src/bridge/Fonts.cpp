/*
 * Exposes the installed fonts to pages. Each method asks the platform font service at call time
 * and reshapes its answer for script, turning absent inputs and results into null or 0 instead of
 * failing.
 */
#include "bridge/Fonts.h"

#include "bridge/WebViewDelegate.h"
#include "platform/Desktop.h"

#include <cmath>

namespace oriole::bridge {

std::shared_ptr<BridgeObject> Fonts::create(WebViewDelegate& root) {
    platform::Desktop* desktop = root.desktop();
    return desktop ? std::make_shared<Fonts>(desktop->fonts()) : nullptr;
}

const BridgeClass& Fonts::bridgeClass() const {
    return scriptClass();
}

const BridgeClass& Fonts::scriptClass() {
    // Every operation is callable; availableFonts and availableFontFamilies keep their default
    // names.
    static BridgeClass& cls = []() -> BridgeClass& {
        static BridgeClass c("Fonts");
        // Only the two selector-style operations are renamed for script; the operations without
        // arguments are registered under their own names.
        c.names({{"availableMembersOfFontFamily:", "availableMembersOfFontFamily"},
                 {"defaultLineHeightForFont:ofSize:", "defaultLineHeightForFont"}});
        c.op("availableMembersOfFontFamily:", &Fonts::availableMembersOfFontFamily)
            .doc(
                "Answers one [font name, style name, weight, traits] entry per face of the "
                "family, or null when no installed family has that name.")
            .params({"family"})
            .returns("[string, string, number, number][] | null")
            .op("defaultLineHeightForFont:ofSize:", &Fonts::defaultLineHeightForFont)
            .onFailure(0)
            .doc(
                "Answers the default line height in points of the font at the size (a size "
                "that is not positive takes the default size); 0 for a font not installed.")
            .params({"fontName", "size"})
            .op("availableFonts", &Fonts::availableFonts)
            .doc("Answers the names of all installed fonts.")
            .returns("string[]")
            .op("availableFontFamilies", &Fonts::availableFontFamilies)
            .doc("Answers the names of all installed font families.")
            .returns("string[]")
            .showFields();
        return c;
    }();
    return cls;
}

Value Fonts::availableMembersOfFontFamily(const std::optional<std::string>& family) {
    // A missing family name skips the lookup, and either way an empty result becomes an explicit
    // null Value.
    const auto members = family ? fonts_.familyMembers(*family) : std::nullopt;
    return members ? *members : Value(nullptr);
}

double Fonts::defaultLineHeightForFont(const std::optional<std::string>& fontName, double size) {
    // A missing font name answers 0, the same as a font that is not installed.
    if (!fontName) return 0;
    // A size that is not a positive number asks for the default size.
    if (!std::isfinite(size) || size <= 0) size = kDefaultFontSize;
    // The size is normalised first, so -3, 0 or NaN are measured at 12 points while 10.5 is kept;
    // a failed lookup answers 0.
    return fonts_.defaultLineHeight(*fontName, size).value_or(0);
}

std::vector<std::string> Fonts::availableFonts() {
    // Both lists are answered as the platform gives them, with no sorting or filtering here.
    return fonts_.fontNames();
}

std::vector<std::string> Fonts::availableFontFamilies() {
    return fonts_.familyNames();
}

}  // namespace oriole::bridge
