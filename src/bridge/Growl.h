// `Growl`, the root's `growl` member: notifications through the optional Growl framework,
// looked up in the application's private frameworks when the object is made. Without it (the
// usual case) the object logs that once and its notifications have no effect.
#pragma once

#include "bridge/BridgeObject.h"

#include <memory>
#include <string>

namespace oriole::platform {
class GrowlFramework;
}

namespace oriole::bridge {

class WebViewDelegate;

class Growl : public BridgeObject {
  public:
    static std::shared_ptr<BridgeObject> create(WebViewDelegate& root);
    /// Loads the framework at `frameworkPath` and registers with it, or logs "Could not load
    /// Growl.framework".
    Growl(platform::GrowlFramework& framework, const std::string& frameworkPath);

    const BridgeClass& bridgeClass() const override;
    /// The class table, without an object.
    static const BridgeClass& scriptClass();

    /// Posts the options' `title` and `content` through the framework; nothing without it.
    void notify(const Options& options);
    bool loaded() const { return loaded_; }

    // The framework's delegate answers.
    static constexpr const char* kApplicationName = "Callback";
    static constexpr const char* kNotificationName = "Growl Notification";

  private:
    platform::GrowlFramework& framework_;
    bool loaded_ = false;
};

}  // namespace oriole::bridge
