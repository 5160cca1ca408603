// What the page cannot see of the menu proxies: the menu or item owns its one proxy, and a
// proxy something else still holds lets go of the item (and of the page's function) when the
// item goes, so it never reaches a destroyed item.
#include "bridge/MenuItemProxy.h"
#include "bridge/MenuProxy.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace oriole::bridge {
namespace {

class Item : public platform::MenuItem {
  public:
    int tag() const override { return 0; }
    std::string title() const override { return title_; }
    void setTitle(const std::string& title) override { title_ = title; }
    bool isHidden() const override { return false; }
    void setHidden(bool) override {}
    platform::Menu* submenu() const override { return nullptr; }
    std::string action() const override { return ""; }
    void setAction(const std::string&) override {}

  private:
    std::string title_;
};

class Menu : public platform::Menu {
  public:
    std::vector<platform::MenuItem*> items() const override { return {}; }
    platform::MenuItem* insertItem(platform::MenuItem*, int, bool) override { return nullptr; }
};

class Stranger : public platform::RepresentedObject {};

TEST(MenuProxy, TheItemOwnsItsOneProxyAndItsGoingReachesAProxyHeldElsewhere) {
    auto item = std::make_unique<Item>();
    auto proxy = MenuItemProxy::proxyWithContext(nullptr, item.get());
    EXPECT_EQ(MenuItemProxy::proxyWithContext(nullptr, item.get()), proxy);
    EXPECT_EQ(proxy.use_count(), 2);  // here and in the item
    proxy->setTitle("kept");
    EXPECT_EQ(item->title(), "kept");

    item.reset();
    EXPECT_EQ(proxy.use_count(), 1);
    EXPECT_EQ(proxy->item(), nullptr);
    EXPECT_THROW(proxy->setTitle("gone"), std::logic_error);  // "item required"
}

TEST(MenuProxy, AMenuOwnsItsProxyAndAnItemHoldingAnotherObjectIsABadProxy) {
    auto menu = std::make_unique<Menu>();
    std::weak_ptr<MenuProxy> proxy = MenuProxy::proxyWithContext(nullptr, menu.get());
    EXPECT_EQ(MenuProxy::proxyWithContext(nullptr, menu.get()), proxy.lock());
    menu.reset();
    EXPECT_TRUE(proxy.expired());

    Item item;
    item.setRepresentedObject(std::make_shared<Stranger>());
    EXPECT_THROW(MenuItemProxy::proxyWithContext(nullptr, &item), std::logic_error);
    EXPECT_THROW(MenuItemProxy(nullptr, nullptr), std::logic_error);  // "anItem required"
}

}  // namespace
}  // namespace oriole::bridge
