// A bridge member for tests and benchmarks (`oriole.probe`, present only when the shell runs
// under test control): a no-op call and an echo of any wire value.
#pragma once

#include "bridge/BridgeObject.h"

namespace oriole::bridge {

class BridgeProbe : public BridgeObject {
  public:
    static void registerMember();
    const BridgeClass& bridgeClass() const override;

    void noop() {}
    Value echo(const Value& value) { return value; }
    /// Answers the wire form of the arguments as JSON text, so tests see what native code got.
    std::string wire(const Value& value) { return value.dump(); }
    Value stored() const { return stored_; }
    void setStored(const Value& value) { stored_ = value; }

  private:
    Value stored_ = nullptr;
};

}  // namespace oriole::bridge
