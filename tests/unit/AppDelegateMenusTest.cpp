// Menu lookup and creation by tag, and run-time actions, over menus of plain objects.
#include "app/AppDelegate.h"

#include "core/AppContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace oriole {
namespace {

// Declared ahead so FakeItem can own a submenu through sub; FakeItem::submenu is defined after
// FakeMenu is complete, since converting FakeMenu* to platform::Menu* needs the full type.
class FakeMenu;

// A new item has the title "-", no action and is not hidden; a separator always reports an empty
// title, whatever setTitle stored.
class FakeItem : public platform::MenuItem {
  public:
    FakeItem(int tag, bool separator) : tag_(tag), separator_(separator) {}
    int tag() const override { return tag_; }
    std::string title() const override { return separator_ ? "" : title_; }
    void setTitle(const std::string& title) override { title_ = title; }
    bool isHidden() const override { return hidden_; }
    void setHidden(bool hidden) override { hidden_ = hidden; }
    platform::Menu* submenu() const override;
    std::string action() const override { return action_; }
    void setAction(const std::string& action) override { action_ = action; }
    bool separator() const { return separator_; }
    // Owned submenu, null when the item has none; submenu() hands out its raw pointer.
    std::unique_ptr<FakeMenu> sub;

  private:
    int tag_;
    bool separator_;
    std::string title_ = "-";
    bool hidden_ = false;
    std::string action_;
};

class FakeMenu : public platform::Menu {
  public:
    // One plain item per tag, kept in the given order without sorting.
    explicit FakeMenu(std::vector<int> tags = {}) {
        for (int tag : tags) items_.push_back(std::make_unique<FakeItem>(tag, false));
    }
    std::vector<platform::MenuItem*> items() const override {
        std::vector<platform::MenuItem*> out;
        for (const auto& item : items_) out.push_back(item.get());
        return out;
    }
    // Inserts ahead of before; when before is null or not in this menu, at stays at end and the
    // item is appended. The menu owns the new item and returns a pointer to it.
    platform::MenuItem* insertItem(platform::MenuItem* before, int tag, bool separator) override {
        auto at = items_.end();
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if (it->get() == before) at = it;
        return items_.insert(at, std::make_unique<FakeItem>(tag, separator))->get();
    }
    // First item with this tag; a missing tag throws, which fails the calling test.
    FakeItem& item(int tag) {
        for (auto& item : items_)
            if (item->tag() == tag) return *item;
        throw std::out_of_range("no item");
    }
    std::vector<int> tags() const {
        std::vector<int> out;
        for (const auto& item : items_) out.push_back(item->tag());
        return out;
    }

  private:
    std::vector<std::unique_ptr<FakeItem>> items_;
};

platform::Menu* FakeItem::submenu() const {
    return sub.get();
}

// A menu bar like the shell's: File (100), Edit (200) with a submenu, View (300) without one.
class TagMenus : public ::testing::Test {
  protected:
    // Edit (200) gets a submenu holding 201 and 206; the delegate keeps raw pointers to the
    // fixture's menus, which live as long as the fixture.
    void SetUp() override {
        bar.item(200).sub = std::make_unique<FakeMenu>(std::vector<int>{201, 206});
        delegate.mainMenu = &bar;
        delegate.fileMenu = &file;
        delegate.appMenu = &app;
    }
    FakeMenu bar{{900, 100, 200, 300, 1100}};
    FakeMenu file{{101}};
    FakeMenu app{{901, 999}};
    AppContext context;  // menus by tag use no service
    AppDelegate delegate{context};
};

// File-group tags land in the file menu before the nearest larger tag: 103 goes before 105, 151 is
// appended, and 149 and the separator 150 go before 151. In the bar, 5000 has no larger tag and is
// appended, while 50 goes before 100, the smallest tag not below it, even though 900 comes first.
TEST_F(TagMenus, ItemsSortByTagWithinTheirGroupsMenu) {
    ASSERT_NE(delegate.createNewMenuItemByTag(105, false), nullptr);
    ASSERT_NE(delegate.createNewMenuItemByTag(103, false), nullptr);
    delegate.createNewMenuItemByTag(151, false);
    delegate.createNewMenuItemByTag(149, false);
    auto* separator = delegate.createNewMenuItemByTag(150, true);
    EXPECT_EQ(file.tags(), (std::vector<int>{101, 103, 105, 149, 150, 151}));
    EXPECT_TRUE(file.item(150).separator());
    EXPECT_EQ(separator, &file.item(150));
    EXPECT_EQ(file.item(103).title(), "-");
    EXPECT_EQ(file.item(103).action(), "");

    delegate.createNewMenuItemByTag(950, false);
    EXPECT_EQ(app.tags(), (std::vector<int>{901, 950, 999}));
    delegate.createNewMenuItemByTag(5000, false);
    delegate.createNewMenuItemByTag(50, false);  // not a group: the menu bar
    EXPECT_EQ(bar.tags(), (std::vector<int>{900, 50, 100, 200, 300, 1100, 5000}));
}

// 101 and 999 come from the file and app menus; 250 belongs to Edit's group, so it is created in,
// and found through, item 200's submenu after 206. Absent tags, including -1, give null.
TEST_F(TagMenus, LookupSearchesTheTopMenusThenTheGroupsSubmenuOnly) {
    EXPECT_EQ(delegate.getMenuItemByTag(101), &file.item(101));
    EXPECT_EQ(delegate.getMenuItemByTag(999), &app.item(999));
    ASSERT_NE(delegate.createNewMenuItemByTag(250, false), nullptr);
    EXPECT_EQ(delegate.getMenuItemByTag(250), &bar.item(200).sub->item(250));
    EXPECT_EQ(bar.item(200).sub->tags(), (std::vector<int>{201, 206, 250}));
    EXPECT_EQ(delegate.getMenuItemByTag(251), nullptr);
    EXPECT_EQ(delegate.getMenuItemByTag(-1), nullptr);
}

// A group whose menu is missing yields null for both kinds of item, and nothing falls back to the
// bar, which keeps its five tags.
TEST_F(TagMenus, AGroupWithoutItsMenuCreatesNothing) {
    // View (300) has no submenu, Window (800) is not there at all, and without a File menu
    // its group has no menu either.
    for (int tag : {350, 399, 850}) {
        EXPECT_EQ(delegate.createNewMenuItemByTag(tag, true), nullptr) << tag;
        EXPECT_EQ(delegate.createNewMenuItemByTag(tag, false), nullptr) << tag;
    }
    delegate.fileMenu = nullptr;
    EXPECT_EQ(delegate.createNewMenuItemByTag(105, false), nullptr);
    EXPECT_EQ(delegate.getNearItemIndexWithMenu(nullptr, 105), -1);
    EXPECT_EQ(bar.tags(), (std::vector<int>{900, 100, 200, 300, 1100}));
}

// For 111 the smallest tag not below it is 120 at index 0; 110 matches itself at index 1; no tag
// reaches 131, so -1.
TEST_F(TagMenus, NearestIndexIsTheSmallestTagNotBelow) {
    FakeMenu unsorted{{120, 110, 130}};
    EXPECT_EQ(delegate.getNearItemIndexWithMenu(&unsorted, 111), 0);
    EXPECT_EQ(delegate.getNearItemIndexWithMenu(&unsorted, 110), 1);
    EXPECT_EQ(delegate.getNearItemIndexWithMenu(&unsorted, 131), -1);
}

// The same name gives the same selector. Registering succeeds once; a repeat, an empty name or a
// null implementation is refused. performAction runs the block with the sender, while an unknown
// name returns false and runs nothing.
TEST_F(TagMenus, RunTimeActionsAreRegisteredOnceAndDeliveredByName) {
    const std::string selector = delegate.createNewSeletor("exportAll");
    EXPECT_EQ(selector, delegate.createNewSeletor("exportAll"));
    std::vector<int> senders;
    auto imp = delegate.createNewIMPWithBlcok(
        [&](platform::MenuItem* sender) { senders.push_back(sender ? sender->tag() : -1); });
    EXPECT_TRUE(delegate.addNewClassMethod(selector, imp, "v@:@"));
    EXPECT_FALSE(delegate.addNewClassMethod(selector, imp, "v@:@"));
    EXPECT_FALSE(delegate.addNewClassMethod("", imp, "v@:@"));
    EXPECT_FALSE(delegate.addNewClassMethod("other", nullptr, "v@:@"));

    EXPECT_TRUE(delegate.performAction(selector, &file.item(101)));
    EXPECT_FALSE(delegate.performAction("unknown", nullptr));
    EXPECT_EQ(senders, (std::vector<int>{101}));
}

}  // namespace
}  // namespace oriole
