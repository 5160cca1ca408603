/*
 * Checks how GtkPanels::patternsFor turns file types into glob patterns by building a real GTK
 * file filter from them and asking it whether it shows given names. Each case lists names the
 * filter must show and names it must hide, covering letter case, multi-part extensions, glob
 * characters that must match only themselves, and an empty type. The exact pattern for "png" is
 * fixed separately, and type lists that take in every file must give no patterns at all.
 */
#include "core/runtime/GlibPtr.h"
#include "platform/gtk/GtkPanels.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace oriole::gtk {
namespace {

// Whether a GTK filter made of the types' patterns shows a file of that name.
bool shows(const std::vector<std::string>& patterns, const std::string& name) {
    // g_object_ref_sink takes over the new filter's floating reference, so the GObjectPtr holds an
    // ordinary reference and drops it when the helper returns.
    GObjectPtr<GtkFileFilter> filter(GTK_FILE_FILTER(g_object_ref_sink(gtk_file_filter_new())));
    for (const auto& pattern : patterns) gtk_file_filter_add_pattern(filter.get(), pattern.c_str());
    GtkFileFilterInfo info{};
    // Only the display name is filled in, so the filter can judge the file by its name alone.
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name.c_str();
    return gtk_file_filter_filter(filter.get(), &info);
}

TEST(GtkPanelsTest, TypesBecomeFiltersThatIgnoreCaseAndMatchGlobCharactersAsThemselves) {
    struct Case {
        std::vector<std::string> types;
        std::vector<std::string> shown, hidden;
    };
    const Case cases[] = {
        {{"png"}, {"a.png", "B.PNG", "c.Png", ".png"}, {"a.jpg", "apng", "a.png.txt", "a.pn"}},
        {{"png", "JPG"}, {"a.png", "b.jpg", "c.JPG"}, {"a.gif"}},
        {{"tar.gz"}, {"x.tar.gz", "X.TAR.GZ"}, {"x.gz", "x.tarxgz"}},
        {{"[*?\\"}, {"a.[*?\\"}, {"a.b", "a.x*?\\", "a.[x?\\"}},
        {{"c++"}, {"m.c++"}, {"m.c"}},
        {{""}, {"dot."}, {"dot.x"}},
    };
    for (const auto& c : cases) {
        const auto patterns = GtkPanels::patternsFor(c.types);
        ASSERT_TRUE(patterns) << c.types.front();
        for (const auto& name : c.shown) EXPECT_TRUE(shows(*patterns, name)) << name;
        for (const auto& name : c.hidden) EXPECT_FALSE(shows(*patterns, name)) << name;
    }
    // Each letter becomes a bracket of its lower and upper case, which is how "B.PNG" and "c.Png"
    // above are shown.
    EXPECT_EQ(GtkPanels::patternsFor({"png"}), std::vector<std::string>{"*.[pP][nN][gG]"});
    // A bare "*", a list holding ".*", "*.*" and an empty list all give no patterns rather than a
    // filter.
    for (const auto& every :
         std::vector<std::vector<std::string>>{{"*"}, {"png", ".*"}, {"*.*"}, {}})
        EXPECT_FALSE(GtkPanels::patternsFor(every));
}

}  // namespace
}  // namespace oriole::gtk
