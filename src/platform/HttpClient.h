// The one kind of HTTP request the shell makes of its own accord: an asynchronous GET of a full
// URL whose answer is the response body as text.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace oriole::platform {

struct HttpResponse {
    /// The response body, when the request succeeded (a 2xx status and a body within the
    /// client's limit).
    std::optional<std::string> body;
    /// What went wrong otherwise: a connection or protocol error, a timeout, a status outside
    /// 2xx, or a body over the limit.
    std::string error;
};

class HttpClient {
  public:
    using Completion = std::function<void(const HttpResponse&)>;

    virtual ~HttpClient() = default;

    /// Starts a GET of `url` (http or https) and returns at once. `done` runs exactly once, on
    /// the main thread and never within this call; it does not run when the client is
    /// destroyed first (the request is cancelled then).
    virtual void get(const std::string& url, Completion done) = 0;
};

}  // namespace oriole::platform
