// A bridge member for tests and benchmarks (`oriole.probe`, present only when the shell runs
// under test control): a no-op call and an echo of any wire value.
#pragma once

#include "bridge/BridgeObject.h"
#include "core/script/CallbackDelegate.h"

#include <memory>

namespace oriole::bridge {

class BridgeProbe : public BridgeObject {
  public:
    static std::shared_ptr<BridgeObject> create(WebViewDelegate& root);
    const BridgeClass& bridgeClass() const override;
    /// The class table, without an object.
    static const BridgeClass& scriptClass();

    void noop() {}
    Value echo(const Value& value) { return value; }
    /// Answers the wire form of the arguments as JSON text, so tests see what native code got.
    std::string wire(const Value& value) { return value.dump(); }
    Value stored() const { return stored_; }
    void setStored(const Value& value) { stored_ = value; }

    /// Keeps a script function for a later call from native code (see callKept).
    bool keep(const Value& function, CallContext& context);
    /// Calls the kept function with a text, a number, a dictionary and a date; answers what
    /// native code got back.
    Value callKept();
    /// Delivers `count` callbacks {"i": n} to `name` from a worker thread.
    void callbackStorm(const std::string& name, double count, CallContext& context);
    /// Evaluates the same call texts as callbackStorm directly on the main thread (baseline).
    void evaluateDirect(const std::string& name, double count, CallContext& context);
    /// Dispatches a custom event whose detail is `detail`.
    void fireDetail(const std::string& event, const std::string& detail, CallContext& context);
    /// Calls the page's `name` with `value` through the callback convention.
    void callBack(const Reply& reply, const Value& value);
    /// Posts the plug-in notification from a worker thread.
    void postPluginNotification(const Value& object, CallContext& context);

  private:
    Value stored_ = nullptr;
    std::unique_ptr<CallbackDelegate> kept_;
};

}  // namespace oriole::bridge
