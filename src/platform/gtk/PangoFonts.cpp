/*
 * Answers font queries from Pango's default cairo font map. A font name resolves first as a family
 * name, else as a face's font name, which is the family and face names joined by "-" with spaces
 * removed; faceFontName builds that name both for lookup and for the member lists.
 * fontFamilyMembers reports each face with its weight converted by fontManagerWeight and its trait
 * bits. fontLineHeight measures at 72 dots per inch, so one point is one layout unit, and scales
 * the result for sizes above the measuring cap.
 */
#include "platform/gtk/PangoFonts.h"

#include "core/runtime/GlibPtr.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace oriole::gtk {
namespace {

// The font manager's trait bits.
constexpr int kItalicTrait = 0x1;
constexpr int kBoldTrait = 0x2;
constexpr int kExpandedTrait = 0x20;
constexpr int kCondensedTrait = 0x40;
constexpr int kFixedPitchTrait = 0x400;

// Fonts are measured at no more than this size; larger sizes scale the measure.
constexpr double kLargestMeasuredPoints = 1000;

// The unique_ptr wrappers free descriptions and metrics on every return path, including
// fontLineHeight's early returns of none.
struct FontDescriptionDeleter {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionDeleter>;
struct FontMetricsDeleter {
    void operator()(PangoFontMetrics* m) const { pango_font_metrics_unref(m); }
};
using FontMetricsPtr = std::unique_ptr<PangoFontMetrics, FontMetricsDeleter>;

// The font map's families (it keeps them), in name order when asked.
std::vector<PangoFontFamily*> families(bool sorted = true) {
    PangoFontFamily** list = nullptr;
    int count = 0;
    pango_font_map_list_families(pango_cairo_font_map_get_default(), &list, &count);
    // Frees only the array Pango handed back, not the families it points to.
    std::unique_ptr<PangoFontFamily*, GFreeDeleter> owner(list);
    std::vector<PangoFontFamily*> found;
    if (list && count > 0) found.assign(list, list + count);
    if (sorted)
        std::sort(found.begin(), found.end(), [](PangoFontFamily* a, PangoFontFamily* b) {
            // g_strcmp0 compares bytes, so uppercase names sort before lowercase ones, and a null
            // name sorts first.
            return g_strcmp0(pango_font_family_get_name(a), pango_font_family_get_name(b)) < 0;
        });
    return found;
}

std::vector<PangoFontFace*> faces(PangoFontFamily* family) {
    PangoFontFace** list = nullptr;
    int count = 0;
    pango_font_family_list_faces(family, &list, &count);
    std::unique_ptr<PangoFontFace*, GFreeDeleter> owner(list);
    return list && count > 0 ? std::vector<PangoFontFace*>(list, list + count)
                             : std::vector<PangoFontFace*>{};
}

PangoFontFamily* familyNamed(const std::string& name) {
    // The unsorted list is enough here, because only an exact, case-sensitive match is wanted.
    for (PangoFontFamily* family : families(false))
        if (name == pango_font_family_get_name(family)) return family;
    return nullptr;
}

int traitsOf(PangoFontFamily* family, const PangoFontDescription* description) {
    int traits = 0;
    // Oblique counts as italic too. Weight 600 counts as bold and 500 does not. A bold condensed
    // face in a monospace family gets 0x2|0x40|0x400.
    if (pango_font_description_get_style(description) != PANGO_STYLE_NORMAL) traits |= kItalicTrait;
    if (pango_font_description_get_weight(description) >= PANGO_WEIGHT_SEMIBOLD)
        traits |= kBoldTrait;
    const PangoStretch stretch = pango_font_description_get_stretch(description);
    if (stretch > PANGO_STRETCH_NORMAL) traits |= kExpandedTrait;
    if (stretch < PANGO_STRETCH_NORMAL) traits |= kCondensedTrait;
    if (pango_font_family_is_monospace(family)) traits |= kFixedPitchTrait;
    return traits;
}

// The description of the font a name names: a face by its font name, else a family by name.
FontDescriptionPtr describeFont(const std::string& fontName) {
    // A family name wins over a face name. The description holds only the family, so Pango picks
    // that family's default face.
    if (familyNamed(fontName)) {
        FontDescriptionPtr description(pango_font_description_new());
        pango_font_description_set_family(description.get(), fontName.c_str());
        return description;
    }
    for (PangoFontFamily* family : families(false)) {
        const std::string familyName = pango_font_family_get_name(family);
        // A face's font name begins with its family's name without spaces, then "-".
        const std::string prefix = faceFontName(familyName, "");
        // For the name "PlainSerif-Bold", the family "Plain Serif Mono" has the prefix
        // "PlainSerifMono-" and is skipped without listing its faces.
        if (fontName.compare(0, prefix.size(), prefix) != 0) continue;
        for (PangoFontFace* face : faces(family))
            if (fontName == faceFontName(familyName, pango_font_face_get_face_name(face)))
                return FontDescriptionPtr(pango_font_face_describe(face));
    }
    // No family or face matched, so fontLineHeight answers none.
    return nullptr;
}

}  // namespace

std::string faceFontName(const std::string& family, const std::string& face) {
    std::string name = family + "-" + face;
    // ("Plain Serif", "Bold Italic") gives "PlainSerif-BoldItalic". An empty face gives
    // "PlainSerif-", the prefix describeFont checks.
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    return name;
}

int fontManagerWeight(int weight) {
    // 100 to 900 in steps of a hundred, as the font manager weighs them.
    static constexpr int kWeights[] = {2, 3, 4, 5, 6, 8, 9, 10, 12};
    // 400 gives step 4, which maps to 5, and 700 gives 9. 650 rounds to 7, also 9. 50 is clamped
    // to step 1, which maps to 2, and 1000 to step 9, which maps to 12.
    const int step = std::clamp(static_cast<int>(std::lround(weight / 100.0)), 1, 9);
    return kWeights[step - 1];
}

std::vector<std::string> fontFamilyNames() {
    std::vector<std::string> names;
    for (PangoFontFamily* family : families())
        names.emplace_back(pango_font_family_get_name(family));
    return names;
}

std::optional<nlohmann::json> fontFamilyMembers(const std::string& name) {
    PangoFontFamily* family = familyNamed(name);
    if (!family) return std::nullopt;
    nlohmann::json members = nlohmann::json::array();
    for (PangoFontFace* face : faces(family)) {
        const std::string style = pango_font_face_get_face_name(face);
        FontDescriptionPtr description(pango_font_face_describe(face));
        // Each row is an array of the face's font name, face name, mapped weight and trait bits.
        members.push_back({faceFontName(name, style), style,
                           fontManagerWeight(pango_font_description_get_weight(description.get())),
                           traitsOf(family, description.get())});
    }
    return members;
}

std::optional<double> fontLineHeight(const std::string& fontName, double points) {
    FontDescriptionPtr description = describeFont(fontName);
    // An unknown name, or points that are NaN, infinite, zero or negative, gives none.
    if (!description || !std::isfinite(points) || points <= 0) return std::nullopt;
    const double measured = std::min(points, kLargestMeasuredPoints);
    // At 72 dots per inch a point is one unit of the layout.
    GObjectPtr<PangoContext> context(
        pango_font_map_create_context(pango_cairo_font_map_get_default()));
    pango_cairo_context_set_resolution(context.get(), 72);
    pango_font_description_set_absolute_size(description.get(), measured * PANGO_SCALE);
    FontMetricsPtr metrics(pango_context_get_metrics(context.get(), description.get(), nullptr));
    if (!metrics) return std::nullopt;
    int height = pango_font_metrics_get_height(metrics.get());
    // Some fonts report no height, so ascent plus descent stands in for it.
    if (height <= 0)
        height = pango_font_metrics_get_ascent(metrics.get()) +
                 pango_font_metrics_get_descent(metrics.get());
    // At 2000 points the font is measured at 1000. A measured height of 1170 units is then scaled
    // by 2000/1000, giving 2340.
    return height / double(PANGO_SCALE) * (points / measured);
}

}  // namespace oriole::gtk
