// The HTTP client on libsoup 3: one SoupSession (made with the first request), requests run on the
// main context, so their answers arrive on the main thread.
#pragma once

#include "core/runtime/GlibPtr.h"
#include "platform/HttpClient.h"

#include <libsoup/soup.h>

#include <cstddef>
#include <set>

namespace oriole::gtk {

class SoupHttpClient final : public platform::HttpClient {
  public:
    /// Seconds one read or write on the connection may stall.
    static constexpr unsigned kIoTimeoutSeconds = 15;
    /// Seconds a whole request may take, body included.
    static constexpr unsigned kDefaultDeadlineSeconds = 30;
    static constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{1} << 20;

    explicit SoupHttpClient(std::size_t maxBodyBytes = kDefaultMaxBodyBytes,
                            unsigned deadlineSeconds = kDefaultDeadlineSeconds);
    /// Cancels the requests under way; their completions do not run.
    ~SoupHttpClient() override;
    SoupHttpClient(const SoupHttpClient&) = delete;
    SoupHttpClient& operator=(const SoupHttpClient&) = delete;

    /// Call on the main thread. Only http and https URLs are requested; anything else fails.
    void get(const std::string& url, Completion done) override;

    struct Request;
    /// Drops a finished request from the ones under way (used by the request itself).
    void forget(Request* request);

  private:
    GObjectPtr<SoupSession> session_;
    std::size_t maxBodyBytes_;
    unsigned deadlineSeconds_;
    std::set<Request*> pending_;
};

}  // namespace oriole::gtk
