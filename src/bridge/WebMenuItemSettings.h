// `WebMenuItemSettings`, the root's `menuitems_settings` member: one enable flag per standard
// context-menu item of the web engine, set by item name and read back by tag key ("tag13").
// A store the page sets and reads; the web view's context menu keeps its own fixed filter.
#pragma once

#include "bridge/BridgeObject.h"
#include "core/script/ScriptTarget.h"

#include <map>
#include <memory>
#include <string>

namespace oriole::bridge {

class WebViewDelegate;

class WebMenuItemSettings : public BridgeObject {
  public:
    static std::shared_ptr<BridgeObject> create(WebViewDelegate& root);
    /// initWithWebView: the table of 21 items, every flag false.
    explicit WebMenuItemSettings(std::weak_ptr<ScriptTarget> webView);

    const BridgeClass& bridgeClass() const override;
    /// The class table, without an object.
    static const BridgeClass& scriptClass();
    /// The web view it was made for.
    const std::weak_ptr<ScriptTarget>& webView() const { return webView_; }

    /// Stores, for each member of the options named like an item, its value as it is.
    void setWebMenuItemsSettings(const Options& options);
    /// The table: tag key -> flag value.
    const Value& getWebMenuItemsSettings() const { return settings_; }
    /// The flag of a tag (a whole number); true when the table has no entry for it.
    bool isEnableWithMenutItemsTag(double tag) const;

  private:
    std::weak_ptr<ScriptTarget> webView_;
    Value settings_ = Value::object();
    // Item name -> tag key.
    std::map<std::string, std::string> _settinsKeyMap;
};

}  // namespace oriole::bridge
