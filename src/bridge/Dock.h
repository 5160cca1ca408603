// `Dock`, the root's `dock` member: the badge text on the application's launcher icon. The text
// is not kept here: every read and write goes to the desktop's one badge of the application.
#pragma once

#include "bridge/BridgeObject.h"

#include <memory>
#include <optional>
#include <string>

namespace oriole::platform {
class DockTile;
}

namespace oriole::bridge {

class WebViewDelegate;

class Dock : public BridgeObject {
  public:
    static std::shared_ptr<BridgeObject> create(WebViewDelegate& root);
    explicit Dock(platform::DockTile& tile) : tile_(tile) {}

    const BridgeClass& bridgeClass() const override;
    /// The class table, without an object.
    static const BridgeClass& scriptClass();

    /// The badge text; none (null in script) without a badge.
    std::optional<std::string> badge() const;
    /// Sets the badge text; none (no text) removes the badge.
    void setBadge(const std::optional<std::string>& text);

  private:
    platform::DockTile& tile_;
};

}  // namespace oriole::bridge
