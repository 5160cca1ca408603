// The libsoup HTTP client against a real loopback server in the same process: answers come
// from the main loop, errors are texts, and neither a stalled server nor a huge body can hold
// the client.
#include "core/runtime/GlibPtr.h"
#include "platform/gtk/SoupHttpClient.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <optional>
#include <string>

namespace oriole::gtk {
namespace {

// Body size limit given to the client: /exact sends exactly this many bytes, and /big sends one
// more.
constexpr std::size_t kLimit = 1000;

// One handler serves every path; any path not listed answers 404.
void respond(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer) {
    const std::string p = path;
    if (p == "/ok") {
        soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
        // 19 is the length of the JSON text.
        soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY,
                                         "{\"enableRate\":true}", 19);
    } else if (p == "/exact" || p == "/big") {
        // Exactly kLimit bytes must be accepted and kLimit + 1 refused, so the limit includes its
        // own size.
        const std::string body(p == "/exact" ? kLimit : kLimit + 1, 'x');
        soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
        soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, body.data(),
                                         body.size());
    } else if (p == "/big-chunked") {
        // No length up front: the client has to stop reading by itself.
        soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
        SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
        soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
        SoupMessageBody* body = soup_server_message_get_response_body(msg);
        // Four chunks of 600 make 2400 bytes, past the limit, with no Content-Length header.
        const std::string chunk(600, 'y');
        for (int i = 0; i < 4; ++i)
            soup_message_body_append(body, SOUP_MEMORY_COPY, chunk.data(), chunk.size());
        soup_message_body_complete(body);
    } else if (p == "/redirect") {
        // The client follows the redirect, so this case gets the same body as /ok.
        soup_server_message_set_redirect(msg, SOUP_STATUS_FOUND, "/ok");
    } else if (p == "/stall") {
        soup_server_message_pause(msg);  // never answered
    } else {
        soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
    }
}

class SoupHttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A server without properties; listening on port 0 below lets the system pick a free port.
        server_.reset(soup_server_new(nullptr, nullptr));
        soup_server_add_handler(server_.get(), nullptr, respond, nullptr, nullptr);
        GErrorPtr error;
        ASSERT_TRUE(soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY,
                                             GErrorOut(error)))
            << (error ? error->message : "");
        // The listening URIs are the only source of the chosen port; the list and each GUri are
        // freed afterwards.
        GSList* uris = soup_server_get_uris(server_.get());
        ASSERT_NE(uris, nullptr);
        base_ =
            "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }

    // Runs the main loop until the request answers (or 20 s pass).
    std::optional<platform::HttpResponse> fetch(SoupHttpClient& client, const std::string& url) {
        // Fails if the callback runs inside get(). It then blocks on main loop iterations until
        // the answer comes, and returns nullopt if 20 s pass first.
        std::optional<platform::HttpResponse> got;
        client.get(url, [&](const platform::HttpResponse& r) { got = r; });
        EXPECT_FALSE(got.has_value()) << "answered within the call";
        const gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
        while (!got && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
        return got;
    }

    GObjectPtr<SoupServer> server_;
    std::string base_;
};

TEST_F(SoupHttpClientTest, AnswersBodiesAndErrorTexts) {
    // A port that was free a moment ago: nobody listens there.
    GObjectPtr<GSocket> probe(
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr));
    GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    GObjectPtr<GSocketAddress> any(g_inet_socket_address_new(loopback.get(), 0));
    // The socket is only bound to port 0, never listening, and closed before any request, so a
    // connection there is refused.
    ASSERT_TRUE(g_socket_bind(probe.get(), any.get(), TRUE, nullptr));
    GObjectPtr<GSocketAddress> bound(g_socket_get_local_address(probe.get(), nullptr));
    const auto closedPort = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));
    g_socket_close(probe.get(), nullptr);

    struct Case {
        std::string url;
        // A set body means success with an empty error. nullopt means failure, where the error
        // only has to contain errorContains.
        std::optional<std::string> body;
        std::string errorContains;
    } cases[] = {
        {base_ + "/ok?appName=A%20B&_=1.5", "{\"enableRate\":true}", ""},
        {base_ + "/redirect", "{\"enableRate\":true}", ""},
        {base_ + "/exact", std::string(kLimit, 'x'), ""},
        {base_ + "/missing", std::nullopt, "HTTP status 404 Not Found"},
        {base_ + "/big", std::nullopt, "larger than 1000 bytes"},
        {base_ + "/big-chunked", std::nullopt, "larger than 1000 bytes"},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", std::nullopt, "refused"},
        {"ftp://127.0.0.1/x", std::nullopt, "not a valid http or https URL"},
        {"/services/get_enable_rate?appName=A", std::nullopt, "not a valid http or https URL"},
        {"http://exa mple/", std::nullopt, "not a valid http or https URL"},
        {base_ + "/ok?name=Zo\xC3\xAB", std::nullopt, "not a valid http or https URL"},
        {base_ + "/ok?a=%zz", std::nullopt, "not a valid http or https URL"},
    };
    // A single client serves every case in turn, so one failing request must not disturb the next.
    SoupHttpClient client(kLimit);
    for (const auto& c : cases) {
        const auto got = fetch(client, c.url);
        ASSERT_TRUE(got.has_value()) << c.url;
        EXPECT_EQ(got->body, c.body) << c.url;
        if (c.body)
            EXPECT_EQ(got->error, "") << c.url;
        else
            EXPECT_NE(got->error.find(c.errorContains), std::string::npos)
                << c.url << ": " << got->error;
    }
}

TEST_F(SoupHttpClientTest, AStalledServerEndsAtTheDeadline) {
    // The extra argument 1 is the only difference from the other tests. The stalled request must
    // end with the timeout text in under 10 s, well before fetch's own 20 s wait.
    SoupHttpClient client(kLimit, 1);
    const gint64 start = g_get_monotonic_time();
    const auto got = fetch(client, base_ + "/stall");
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->body.has_value());
    EXPECT_EQ(got->error, "the request timed out");
    EXPECT_LT(g_get_monotonic_time() - start, 10 * G_USEC_PER_SEC);
}

TEST_F(SoupHttpClientTest, ADestroyedClientNeverAnswers) {
    bool answered = false;
    {
        // Default-constructed client with the stalled request and a refused URL queued; neither
        // may answer once it is destroyed.
        SoupHttpClient client;
        client.get(base_ + "/stall", [&](const platform::HttpResponse&) { answered = true; });
        // Non-blocking iterations that let the stalled request get under way before the client
        // goes.
        for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
        // Its failure would be answered from the main loop, after the client is gone.
        client.get("ftp://x/", [&](const platform::HttpResponse&) { answered = true; });
    }
    // Half a second of non-blocking iterations gives any late callback the chance to run.
    const gint64 until = g_get_monotonic_time() + G_USEC_PER_SEC / 2;
    while (g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace oriole::gtk
