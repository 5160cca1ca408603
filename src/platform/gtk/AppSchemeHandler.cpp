/*
 * Serves the files under one folder to the web engine through the application's custom URI scheme.
 * serveAppScheme canonicalises the root, opens a directory descriptor for it and registers
 * onRequest with the engine's context, handing over a heap ServedRoot that the engine deletes
 * through the destroy callback. Each request runs onRequest, then answerFor (method and host
 * checks, file lookup under the root descriptor), then fileAnswer (content type, one optional byte
 * range, HEAD), then finish, which builds the engine's response. An exception anywhere on that
 * path ends the request with an I/O error instead of a response.
 */
#include "platform/gtk/AppSchemeHandler.h"

#include "core/config/AppScheme.h"
#include "core/files/DocumentRoot.h"
#include "core/files/FileDescriptor.h"
#include "core/files/FileRangeStream.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "platform/gtk/WebEngine.h"

#include <fcntl.h>
#include <libsoup/soup.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

namespace oriole::gtk {
namespace {

// One per registration, living as long as the scheme handler; the canonical root path and its
// descriptor go together to openRequestedFile.
struct ServedRoot {
    std::string host;
    std::string root;  // canonical
    FileDescriptor rootFd;
};

struct HeadersUnref {
    void operator()(SoupMessageHeaders* headers) const { soup_message_headers_unref(headers); }
};
using HeadersPtr = std::unique_ptr<SoupMessageHeaders, HeadersUnref>;

// Starts as an empty 200 text/plain answer; the headers are owned here until finish hands them to
// the response.
struct Answer {
    int status = 200;
    const char* reason = "OK";
    std::string contentType = "text/plain";
    GObjectPtr<GInputStream> body;
    std::uint64_t length = 0;
    HeadersPtr headers{soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE)};

    void setHeader(const char* name, const std::string& value) {
        soup_message_headers_replace(headers.get(), name, value.c_str());
    }
};

GObjectPtr<GInputStream> emptyStream() {
    return GObjectPtr<GInputStream>(g_memory_input_stream_new());
}

// A missing body becomes an empty stream because the response is built from a stream, and
// Content-Length comes from `length` only when no earlier step set it.
void finish(WebKitURISchemeRequest* request, Answer answer) {
    if (!answer.body) answer.body = emptyStream();
    if (!soup_message_headers_get_one(answer.headers.get(), "Content-Length"))
        answer.setHeader("Content-Length", std::to_string(answer.length));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(answer.body.get(), gint64(answer.length)));
    webkit_uri_scheme_response_set_status(response.get(), guint(answer.status), answer.reason);
    // The response's type decides how the engine takes the body; the header is what a page's
    // fetch reads.
    webkit_uri_scheme_response_set_content_type(response.get(), answer.contentType.c_str());
    answer.setHeader("Content-Type", answer.contentType);
    // The headers are released rather than freed here because the response is given them.
    webkit_uri_scheme_response_set_http_headers(response.get(), answer.headers.release());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// An answer with no body and length 0, so its Content-Length is 0.
Answer status(int code, const char* reason) {
    Answer answer;
    answer.status = code;
    answer.reason = reason;
    return answer;
}

// The request's path as sent (still percent-encoded), when it is for this root's host.
std::optional<std::string> requestPath(WebKitURISchemeRequest* request, const ServedRoot& served) {
    GUriPtr uri(
        g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr));
    if (!uri) return std::nullopt;
    const char* host = g_uri_get_host(uri.get());
    // The host is compared case-insensitively; a request for any other host gets no path and so a
    // 404.
    if (!host || g_ascii_strcasecmp(host, served.host.c_str()) != 0) return std::nullopt;
    const std::string path = g_uri_get_path(uri.get());
    // An empty path, as in a URI with only a host, is read as the root "/".
    return path.empty() ? "/" : path;
}

// A file's answer: the whole file, or the one range asked for (206). Several ranges are
// answered with the whole file, as HTTP allows; a range the file cannot give is 416.
Answer fileAnswer(files::OpenedFile file, const char* rangeHeader, bool head) {
    Answer answer;
    answer.contentType = files::mimeTypeFor(file.relative());
    answer.setHeader("Accept-Ranges", "bytes");
    const std::uint64_t size = file.size();
    std::uint64_t first = 0;
    answer.length = size;
    if (rangeHeader) {
        const auto ranges = files::byteRanges(rangeHeader, size);
        if (!ranges) {
            Answer refused = status(416, "Range Not Satisfiable");
            refused.setHeader("Content-Range", "bytes */" + std::to_string(size));
            return refused;
        }
        // For first 0 and last 99 of a 1000-byte file the header reads "bytes 0-99/1000" and the
        // status is 206.
        if (ranges->size() == 1) {
            const files::ByteRange range = ranges->front();
            answer.status = 206;
            answer.reason = "Partial Content";
            first = range.first;
            answer.length = range.length();
            answer.setHeader("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                  std::to_string(range.last) + "/" +
                                                  std::to_string(size));
        }
    }
    // Content-Length is set from the length GET would send before `length` drops to 0, so finish
    // keeps that header while sending an empty body.
    if (head) {
        // HEAD: the headers of the answer GET would have, without its body.
        answer.setHeader("Content-Length", std::to_string(answer.length));
        answer.length = 0;
        return answer;
    }
    // The stream takes the file's descriptor over and reads `length` bytes starting at `first`.
    answer.body = files::fileRangeStream(file.release(), first, answer.length);
    return answer;
}

Answer answerFor(WebKitURISchemeRequest* request, const ServedRoot& served) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const bool head = g_strcmp0(method, "HEAD") == 0;
    // A request with no method is served like GET; anything but GET and HEAD is 405 with the
    // allowed methods named.
    if (method && !head && g_strcmp0(method, "GET") != 0) {
        Answer refused = status(405, "Method Not Allowed");
        refused.setHeader("Allow", "GET, HEAD");
        return refused;
    }
    const auto path = requestPath(request, served);
    if (!path) return status(404, "Not Found");
    auto file = files::openRequestedFile(served.rootFd.get(), served.root, *path);
    if (!file) return status(404, "Not Found");
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* range = headers ? soup_message_headers_get_one(headers, "Range") : nullptr;
    return fileAnswer(std::move(*file), range, head);
}

// `data` is the ServedRoot given at registration.
void onRequest(WebKitURISchemeRequest* request, gpointer data) {
    try {
        finish(request, answerFor(request, *static_cast<const ServedRoot*>(data)));
    } catch (const std::exception& e) {
        log::error("app scheme: {} not answered: {}", webkit_uri_scheme_request_get_uri(request),
                   e.what());
        GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what()));
        webkit_uri_scheme_request_finish_error(request, error.get());
    }
}

}  // namespace

bool serveAppScheme(const std::string& host, const std::string& root, std::string& error) {
    const auto canonical = files::canonicalRoot(root);
    if (!canonical) {
        error = root + " is not a folder";
        return false;
    }
    // O_PATH keeps a handle on the directory itself for lookups relative to it, and O_CLOEXEC
    // keeps it out of child processes.
    const int rootFd = ::open(canonical->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        error = root + ": " + g_strerror(errno);
        return false;
    }
    // From here the engine owns `served` and deletes it through the destroy callback.
    auto* served = new ServedRoot{host, *canonical, FileDescriptor(rootFd)};
    WebKitWebContext* context = WebEngine::context();
    webkit_web_context_register_uri_scheme(
        context, kAppScheme, onRequest, served,
        +[](gpointer data) { delete static_cast<ServedRoot*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Marking the scheme secure and CORS-enabled lets pages loaded from it be treated as secure
    // and fetch across origins.
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
    return true;
}

}  // namespace oriole::gtk
