// `oriole.path`: the application's and the user's well-known directories and path operations,
// each forwarded to Utils.
#pragma once

#include "bridge/BridgeObject.h"

#include <optional>
#include <string>

namespace oriole {
class Utils;
}

namespace oriole::bridge {

class Path : public BridgeObject {
  public:
    /// The root's `path`: reads every directory once when it is made.
    static std::shared_ptr<BridgeObject> create(WebViewDelegate& root);
    /// Forwards to `utils`, which outlives it.
    explicit Path(Utils& utils) : utils_(utils) {}

    const BridgeClass& bridgeClass() const override;
    /// The class table, without an object.
    static const BridgeClass& scriptClass();

    /// Reads every directory once, which exports their environment variables.
    void printInfo();

    Value selNameList() { return selNameList_; }
    void setSelNameList(const Value& list) {
        selNameList_ = list.is_array() ? list : Value::array();
    }

  private:
    Utils& utils_;
    Value selNameList_ = Value::array();
};

}  // namespace oriole::bridge
