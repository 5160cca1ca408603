// `Fonts`, the root's `fonts` member: the installed fonts and their families, a family's
// members, and the default line height of a font.
#pragma once

#include "bridge/BridgeObject.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oriole::platform {
class Fonts;
}

namespace oriole::bridge {

class WebViewDelegate;

class Fonts : public BridgeObject {
  public:
    static std::shared_ptr<BridgeObject> create(WebViewDelegate& root);
    explicit Fonts(platform::Fonts& fonts) : fonts_(fonts) {}

    const BridgeClass& bridgeClass() const override;
    /// The class table, without an object.
    static const BridgeClass& scriptClass();

    /// [[font name, style name, weight, traits], ...] for each member of the family; null for
    /// a family that is not installed.
    Value availableMembersOfFontFamily(const std::optional<std::string>& family);
    /// The default line height in points of the font at `size` points (0 or less: 12); 0 for
    /// a font that is not installed.
    double defaultLineHeightForFont(const std::optional<std::string>& fontName, double size);
    std::vector<std::string> availableFonts();
    std::vector<std::string> availableFontFamilies();

    /// The size a font is measured at when none is given.
    static constexpr double kDefaultFontSize = 12;

  private:
    platform::Fonts& fonts_;
};

}  // namespace oriole::bridge
