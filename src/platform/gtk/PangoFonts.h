// Font queries on Pango's default font map (fontconfig underneath): a family's members with
// weights and traits, and a font's default line height.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace oriole::gtk {

/// The names of the installed families, in name order.
std::vector<std::string> fontFamilyNames();
/// [[font name, style name, weight, traits], ...] of the family named `family`; none when no
/// family has that name.
std::optional<nlohmann::json> fontFamilyMembers(const std::string& family);
/// The default line height, in points, of the font `fontName` (a face's font name or a family
/// name) at `points`; none when no installed font has that name.
std::optional<double> fontLineHeight(const std::string& fontName, double points);

/// The font name of a face: family and face name joined by "-", spaces removed.
std::string faceFontName(const std::string& family, const std::string& face);
/// The font manager's weight (0 to 15, 5 regular, 9 bold) of a CSS-style weight (100 to 1000).
int fontManagerWeight(int weight);

}  // namespace oriole::gtk
