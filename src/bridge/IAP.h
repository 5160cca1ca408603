// `oriole.iap`: in-app purchases. Two modes, chosen on every call: helper mode forwards each
// operation to a purchase helper plug-in (class `InAppIAPHelper` in a bundle inside the
// application bundle) whose store events arrive as notifications; local mode keeps a quantity
// table per product in the defaults store and produces the same events itself, so that a page
// can be exercised without a store. Events go to the page-wide callback `jsCallback` as
// `{notifyType, info}`. docs/purchases.md describes both modes and the helper contract.
#pragma once

#include "bridge/BridgeObject.h"
#include "core/runtime/NotificationCenter.h"
#include "core/script/ScriptTarget.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oriole {
class Bundle;
class DefaultsStore;
class PluginBundle;
class PluginClass;
struct AppContext;
}  // namespace oriole

namespace oriole::bridge {

class WebViewDelegate;

class IAP : public BridgeObject {
  public:
    /// The defaults key of the quantity table.
    static constexpr const char* kTableKey = "KXSDK_SE_SANBOX_IAP";
    /// The environment switch: "1" chooses helper mode, "0" local mode, unset the sandbox answer.
    static constexpr const char* kHelperModeVariable = "ORIOLE_IAP_HELPER";
    /// The largest count kept: the largest whole number script reads exactly.
    static constexpr std::uint64_t kMaxCount = (std::uint64_t{1} << 53) - 1;
    /// The event names, each also the name of the notification the helper posts.
    static const std::vector<std::string>& eventNames();

    static std::shared_ptr<BridgeObject> create(WebViewDelegate& root);
    /// Answers the page `webView` shows; `app`'s defaults, notification centre and bundle
    /// outlive the object.
    IAP(std::weak_ptr<ScriptTarget> webView, const AppContext& app);
    ~IAP() override;

    const BridgeClass& bridgeClass() const override;
    /// The class table, without an object.
    static const BridgeClass& scriptClass();

    void regeditIAPBundle(const Options& options);
    void regeditIAPCallbackJs(const std::string& name);
    bool canMakePayments();
    void startIAPService();
    void requestProducts(const Options& options);
    void buyProduct(const Options& options);
    std::uint64_t getUseableProductCount(const std::string& identifier);
    std::uint64_t add1Useable(const std::string& identifier);
    std::uint64_t sub1Useable(const std::string& identifier);
    void restoreIAP();
    std::string getPrice(const std::string& identifier);
    std::uint64_t setUseableProductCount(const Options& options);
    void reInitUserDefaults();
    static std::string showUseHelper();

    /// Whether this call runs in helper mode (the switch, else the sandbox answer).
    static bool helperMode();

    /// The page-wide callback, shared with the event observers and the helper's delegate.
    struct Events;

  private:
    using Table = nlohmann::json;  // product identifier -> usable quantity

    // Local mode.
    Table loadTable() const;
    void saveTable(const Table& table);
    std::uint64_t storeCount(const std::string& identifier, std::uint64_t count);

    // Helper mode: the helper's answer to `call`, none without a helper, when it answers
    // nothing or raised (logged and swallowed).
    std::optional<nlohmann::json> callHelper(const std::string& call,
                                             nlohmann::json arguments = nlohmann::json::array());
    std::uint64_t helperCount(const std::string& call, nlohmann::json arguments);

    std::weak_ptr<ScriptTarget> webView_;
    DefaultsStore& defaults_;
    NotificationCenter& notifications_;
    const Bundle* bundle_;
    std::shared_ptr<Events> events_;
    std::vector<NotificationCenter::Token> observers_;
    std::shared_ptr<PluginBundle> IAPBundle;
    std::unique_ptr<PluginClass> InAppIAPHelper;
};

}  // namespace oriole::bridge
