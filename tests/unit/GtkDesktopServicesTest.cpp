// The platform rules of the notice members that need no display: which badge texts the
// launcher shows as a count, and the font manager's weights and font names.
#include "platform/gtk/LauncherBadge.h"
#include "platform/gtk/PangoFonts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace oriole::gtk {
namespace {

TEST(GtkDesktopServicesTest, OnlyAWholeNumberOfDigitsIsABadgeCount) {
    const std::pair<std::optional<std::string>, std::optional<std::int64_t>> cases[] = {
        {"5", 5},
        {"0", 0},
        {"007", 7},
        {"9223372036854775807", 9223372036854775807},
        {"9223372036854775808", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"1.5", std::nullopt},
        {"new", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [label, count] : cases)
        EXPECT_EQ(LauncherBadge::badgeCount(label), count) << label.value_or("(none)");
}

TEST(GtkDesktopServicesTest, WeightsFollowTheFontManagersScale) {
    const std::pair<int, int> cases[] = {{0, 2},    {100, 2},  {200, 3},   {300, 4}, {350, 5},
                                         {380, 5},  {400, 5},  {500, 6},   {600, 8}, {700, 9},
                                         {800, 10}, {900, 12}, {1000, 12}, {-5, 2}};
    for (const auto& [weight, managerWeight] : cases)
        EXPECT_EQ(fontManagerWeight(weight), managerWeight) << weight;
    EXPECT_EQ(faceFontName("DejaVu Sans Mono", "Bold Oblique"), "DejaVuSansMono-BoldOblique");
}

}  // namespace
}  // namespace oriole::gtk
