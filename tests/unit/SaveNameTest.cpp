/*
 * Tests saveNameFor, which fits a typed save name to the allowed extensions. A name with no
 * extension gets the first allowed one appended. A matching extension is kept in its typed case. A
 * different extension is refused and requiredExtension names the first allowed one, unless the
 * caller allows other types. A "*" entry, a "*.*" list, an empty list or no list leaves the name
 * as typed.
 */
#include "core/files/SaveName.h"

#include <gtest/gtest.h>

namespace oriole::files {
namespace {

using Types = std::optional<std::vector<std::string>>;

TEST(SaveName, AllowedTypesShapeTheTypedName) {
    const Types png = std::vector<std::string>{"png"};
    const Types pngJpg = std::vector<std::string>{"png", "jpg"};
    // "v1.2" reads as having the extension "2" and is refused. "name." gains "png" after its bare
    // dot. ".profile" counts as having no extension. A leading dot in an allowed entry such as
    // ".png" is dropped. "tar.gz" must match whole, so "a.gz" is refused.
    struct Case {
        std::string typed;
        Types allowed;
        bool other;
        std::string name;      // "" when refused
        std::string required;  // the extension asked for instead, when refused
    } cases[] = {
        {"noext", png, false, "noext.png", ""},
        {"noext", pngJpg, false, "noext.png", ""},
        {"noext", std::vector<std::string>{"jpg"}, false, "noext.jpg", ""},  // format: jpg
        {"noext", png, true, "noext.png", ""},
        {"name.", png, false, "name.png", ""},
        {".profile", png, false, ".profile.png", ""},
        {"pic.png", png, false, "pic.png", ""},
        {"PIC.PNG", png, false, "PIC.PNG", ""},
        {"pic.jpg", pngJpg, false, "pic.jpg", ""},
        {"other.jpg", png, false, "", "png"},
        {"v1.2", png, false, "", "png"},
        {"other.jpg", png, true, "other.jpg", ""},
        {"a.tar.gz", std::vector<std::string>{"tar.gz"}, false, "a.tar.gz", ""},
        {"a.gz", std::vector<std::string>{"tar.gz"}, false, "", "tar.gz"},
        {"noext", std::vector<std::string>{".png"}, false, "noext.png", ""},
        {"noext", std::nullopt, false, "noext", ""},
        {"other.jpg", std::nullopt, false, "other.jpg", ""},
        {"other.jpg", std::vector<std::string>{"png", "*"}, false, "other.jpg", ""},
        {"noext", std::vector<std::string>{"*.*"}, false, "noext", ""},
        {"noext", std::vector<std::string>{}, false, "noext", ""},
    };
    for (const auto& c : cases) {
        const SaveName out = saveNameFor(c.typed, c.allowed, c.other);
        EXPECT_EQ(out.name, c.name) << c.typed;
        EXPECT_EQ(out.refused(), c.name.empty()) << c.typed;
        EXPECT_EQ(out.requiredExtension, c.required) << c.typed;
    }
    // refusedExtension holds the extension that was typed, beside the required one.
    EXPECT_EQ(saveNameFor("other.jpg", png, false).refusedExtension, "jpg");
}

}  // namespace
}  // namespace oriole::files
