// `Notice`, the root's `notice` member: desktop notifications and modal alert panels. The root
// makes it only while a notification service is on the session bus (`available`).
#pragma once

#include "bridge/BridgeObject.h"

#include <cstdint>
#include <memory>
#include <string>

namespace oriole::platform {
class Desktop;
class WebViewHost;
}  // namespace oriole::platform

namespace oriole::bridge {

class WebViewDelegate;

class Notice : public BridgeObject {
  public:
    /// The root's `notice`; none while the desktop has no notification service.
    static std::shared_ptr<BridgeObject> create(WebViewDelegate& root);
    /// Whether the desktop offers notifications.
    static bool available(platform::Desktop& desktop);
    Notice(platform::Desktop& desktop, platform::WebViewHost* host)
        : desktop_(desktop), host_(host) {}

    const BridgeClass& bridgeClass() const override;
    /// The class table, without an object.
    static const BridgeClass& scriptClass();

    /// Shows a notification with the options' `title` and `content` (either may be missing);
    /// answers "" when it was handed to the desktop, else the error's description.
    std::string notify(const Options& options);
    /// Runs an alert panel from the options' `title`, `message`, `buttons` (one to four titles;
    /// a fourth is not shown) and `alertType` ("Alert", "Information", "Critical"). Answers 1
    /// for the first button, 0 for the second and -1 (all 64 bits set) for the third; -1 too,
    /// without showing anything, for another button count or kind.
    std::uint64_t alert(const Options& options);

    /// The answer of an alert that shows nothing, or of the third button.
    static constexpr std::uint64_t kNoAnswer = UINT64_MAX;

  private:
    platform::Desktop& desktop_;
    platform::WebViewHost* host_;
};

}  // namespace oriole::bridge
