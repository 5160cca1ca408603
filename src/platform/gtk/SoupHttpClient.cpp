#include "platform/gtk/SoupHttpClient.h"

#include "core/runtime/Log.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace oriole::gtk {

// One request under way. It owns itself from get() until finish(); the client only points at
// it, and forgets it (owner = null) when destroyed first.
struct SoupHttpClient::Request {
    SoupHttpClient* owner = nullptr;
    GObjectPtr<SoupSession> session;
    GObjectPtr<SoupMessage> message;
    GObjectPtr<GCancellable> cancellable;
    GObjectPtr<GInputStream> stream;
    std::string body;
    std::size_t limit = 0;
    Completion done;
    guint deadline = 0;
    bool timedOut = false;
};

namespace {

using Request = SoupHttpClient::Request;

constexpr gsize kChunkBytes = 64 * 1024;

void closeFinished(GObject* stream, GAsyncResult* result, gpointer) {
    g_input_stream_close_finish(G_INPUT_STREAM(stream), result, nullptr);
}

// Ends a request: hands the response to its completion (when the client still wants it) and
// frees it.
void finish(Request* request, const platform::HttpResponse& response) {
    std::unique_ptr<Request> owned(request);
    if (owned->deadline) g_source_remove(owned->deadline);
    // A body stream left half read is closed without waiting for it.
    if (owned->stream)
        g_input_stream_close_async(owned->stream.get(), G_PRIORITY_DEFAULT, nullptr, closeFinished,
                                   nullptr);
    SoupHttpClient* owner = owned->owner;
    if (!owner) return;
    owner->forget(request);
    try {
        if (owned->done) owned->done(response);
    } catch (const std::exception& e) {
        log::error("HTTP completion failed: {}", e.what());
    }
}

platform::HttpResponse failure(std::string error) {
    return {std::nullopt, std::move(error)};
}

std::string errorText(const Request& request, const GError* error) {
    if (request.timedOut) return "the request timed out";
    return error ? error->message : "unknown error";
}

// An http or https URL made only of characters a URL may hold (anything else must arrive
// percent-escaped); libsoup itself would take spaces and raw UTF-8 into the request.
bool isRequestableURL(const std::string& url) {
    if (!url.starts_with("http://") && !url.starts_with("https://")) return false;
    static const std::string marks = "-._~:/?#[]@!$&'()*+,;=%";
    return std::all_of(url.begin(), url.end(), [](char c) {
        return !(c & 0x80) && (g_ascii_isalnum(c) || marks.find(c) != std::string::npos);
    });
}

void readNext(Request* request);

void chunkRead(GObject* stream, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<Request*>(data);
    GErrorPtr error;
    GBytesPtr bytes(
        g_input_stream_read_bytes_finish(G_INPUT_STREAM(stream), result, GErrorOut(error)));
    if (!bytes) return finish(request, failure(errorText(*request, error.get())));
    gsize size = 0;
    const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    if (size == 0) {
        request->stream.reset();  // read to its end
        return finish(request, {std::move(request->body), {}});
    }
    request->body.append(chunk, size);
    if (request->body.size() > request->limit)
        return finish(request, failure("the response body is larger than " +
                                       std::to_string(request->limit) + " bytes"));
    readNext(request);
}

void readNext(Request* request) {
    // One byte beyond the limit is enough to tell that the body is too large.
    const gsize wanted = std::min<gsize>(kChunkBytes, request->limit - request->body.size() + 1);
    g_input_stream_read_bytes_async(request->stream.get(), wanted, G_PRIORITY_DEFAULT,
                                    request->cancellable.get(), chunkRead, request);
}

void sent(GObject* session, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<Request*>(data);
    GErrorPtr error;
    request->stream.reset(
        soup_session_send_finish(SOUP_SESSION(session), result, GErrorOut(error)));
    if (!request->stream) return finish(request, failure(errorText(*request, error.get())));

    SoupMessage* message = request->message.get();
    const guint status = soup_message_get_status(message);
    if (!SOUP_STATUS_IS_SUCCESSFUL(status)) {
        const char* reason = soup_message_get_reason_phrase(message);
        return finish(request, failure("HTTP status " + std::to_string(status) +
                                       (reason && *reason ? std::string(" ") + reason : "")));
    }
    SoupMessageHeaders* headers = soup_message_get_response_headers(message);
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
        soup_message_headers_get_content_length(headers) > static_cast<goffset>(request->limit))
        return finish(request, failure("the response body is larger than " +
                                       std::to_string(request->limit) + " bytes"));
    readNext(request);
}

}  // namespace

SoupHttpClient::SoupHttpClient(std::size_t maxBodyBytes, unsigned deadlineSeconds)
    : maxBodyBytes_(maxBodyBytes), deadlineSeconds_(deadlineSeconds) {}

SoupHttpClient::~SoupHttpClient() {
    for (Request* request : pending_) {
        request->owner = nullptr;
        g_cancellable_cancel(request->cancellable.get());
    }
}

void SoupHttpClient::forget(Request* request) {
    pending_.erase(request);
}

void SoupHttpClient::get(const std::string& url, Completion done) {
    auto request = std::make_unique<Request>();
    request->owner = this;
    // Made with the first request: a start-up that asks nothing pays nothing for it.
    if (!session_)
        session_.reset(soup_session_new_with_options("timeout", kIoTimeoutSeconds, nullptr));
    request->session = retain(session_.get());
    request->cancellable.reset(g_cancellable_new());
    request->limit = maxBodyBytes_;
    request->done = std::move(done);

    // soup_message_new answers null for text it cannot parse as an http or https URI.
    SoupMessage* message =
        isRequestableURL(url) ? soup_message_new(SOUP_METHOD_GET, url.c_str()) : nullptr;
    Request* raw = request.release();
    pending_.insert(raw);
    if (!message) {
        // Answered from the main loop, as every other outcome is.
        g_idle_add(
            +[](gpointer data) -> gboolean {
                finish(static_cast<Request*>(data), failure("not a valid http or https URL"));
                return G_SOURCE_REMOVE;
            },
            raw);
        return;
    }
    raw->message.reset(message);
    raw->deadline = g_timeout_add_seconds(
        deadlineSeconds_,
        +[](gpointer data) -> gboolean {
            auto* r = static_cast<Request*>(data);
            r->deadline = 0;
            r->timedOut = true;
            g_cancellable_cancel(r->cancellable.get());
            return G_SOURCE_REMOVE;
        },
        raw);
    soup_session_send_async(raw->session.get(), message, G_PRIORITY_DEFAULT, raw->cancellable.get(),
                            sent, raw);
}

}  // namespace oriole::gtk
