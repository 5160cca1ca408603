// Forwards results from plug-in code to one page: as a direct call, or as the process-wide
// plug-in notification, delivered with the script callback convention.
#pragma once

#include "core/runtime/NotificationCenter.h"
#include "core/script/ScriptTarget.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace oriole {

class LibCallbackService {
  public:
    /// Subscribes to kPluginSendMessageAndInfoNotification (from any sender) of `center`
    /// until destroyed; `center` must outlive the service.
    LibCallbackService(std::weak_ptr<ScriptTarget> webView, NotificationCenter& center);
    /// The same, on the process's default center.
    explicit LibCallbackService(std::weak_ptr<ScriptTarget> webView);
    ~LibCallbackService();
    LibCallbackService(const LibCallbackService&) = delete;
    LibCallbackService& operator=(const LibCallbackService&) = delete;

    /// The web view whose page receives results.
    const std::weak_ptr<ScriptTarget>& webView() const { return webView_; }

    /// A notification whose object is a dictionary: calls its `passback` with its `data`
    /// (labelled by `service`). Anything else is ignored. Any thread.
    void receivePluginNotification(const Notification& notification);
    /// A result that a plug-in passes back directly: calls `callback` with `info`. Any thread.
    void taskService(const std::string& reporterClassName, const nlohmann::json& info,
                     const std::string& callback);

  private:
    static void deliver(const std::weak_ptr<ScriptTarget>& webView,
                        const Notification& notification);

    const std::weak_ptr<ScriptTarget> webView_;
    NotificationCenter& center_;
    NotificationCenter::Token token_ = 0;
};

}  // namespace oriole
