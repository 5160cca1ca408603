// `Clipboard`, the root's `clipboard` member: plain-text copy and paste through the desktop's
// clipboard.
#pragma once

#include "bridge/BridgeObject.h"

#include <memory>
#include <optional>
#include <string>

namespace oriole::platform {
class Clipboard;
}

namespace oriole::bridge {

class WebViewDelegate;

class Clipboard : public BridgeObject {
  public:
    static std::shared_ptr<BridgeObject> create(WebViewDelegate& root);
    explicit Clipboard(platform::Clipboard& clipboard) : clipboard_(clipboard) {}

    const BridgeClass& bridgeClass() const override;
    /// The class table, without an object.
    static const BridgeClass& scriptClass();

    /// Empties the clipboard, then puts the text on it (no text: it stays empty).
    void copy(const std::optional<std::string>& text);
    /// The clipboard's text; "" when it holds none.
    std::string paste();

  private:
    platform::Clipboard& clipboard_;
};

}  // namespace oriole::bridge
