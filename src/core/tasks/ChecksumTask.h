// ChecksumTask, a task class compiled into the shell: the digest (MD5, SHA-1, SHA-256, SHA-384
// or SHA-512) of a file or of a text, computed on a worker and passed back to the page through
// the delegate, to the script function that the page's passBack names.
#pragma once

#include "core/tasks/BuildInTask.h"

#include <mutex>

namespace oriole {

class ChecksumTask : public BuildInTask {
  public:
    /// The one shared object.
    static std::shared_ptr<BuildInTask> getShareInstance();

    bool respondsTo(TaskOperation operation) const override;
    void setMyDelegate(std::weak_ptr<LibCallbackService> delegate) override;
    /// The page's passBack: when it is a text, the name of the script function that receives
    /// the reports.
    void setMyPassback(const nlohmann::json& passBack) override;
    void setMyLifecycle(const std::string& lifecycle) override;
    /// `method` is "md5", "sha1", "sha256", "sha384" or "sha512"; `argv` is {"path": file} or
    /// {"text": text}. Passes back digest(method, argv) with the delegate and passBack that
    /// were set when the call began.
    void callMethod(const std::string& method, const std::optional<nlohmann::json>& argv) override;

    /// The report of one call: {"success": true, "method", "digest" (lower-case hex), "size"
    /// (bytes read), and "path" for a file}, or {"success": false, "method", "error"}. A file
    /// must be a regular file (it is opened without blocking, so a FIFO cannot stall it).
    static nlohmann::json digest(const std::string& method,
                                 const std::optional<nlohmann::json>& argv);

  private:
    mutable std::mutex mutex_;
    std::weak_ptr<LibCallbackService> delegate_;
    nlohmann::json passBack_ = "";
    std::string lifecycle_;
};

}  // namespace oriole
