/*
 * Carries bridge requests between pages and native objects over a stream socket in the abstract
 * namespace. An accept thread checks the peer's user id and starts a thread per connection; a
 * connection without a page id must first send a bind frame whose nonce a web view registered
 * through admit. Frames are a 4-byte length and JSON, optionally followed by bulk texts. Calls to
 * thread-safe members are answered on the connection's thread, console notices are queued to the
 * main loop without an answer, and every other request is handed to the main loop while the
 * connection's thread waits; handle and dispatch then run it against the page's delegate. The page
 * map and the foreign marks are shared state guarded by pagesMutex_.
 */
#include "bridge/BridgeServer.h"

#include "bridge/WebViewDelegate.h"
#include "core/runtime/Log.h"
#include "core/script/BridgeProtocol.h"
#include "core/script/FastJson.h"
#include "core/script/JsonText.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <thread>

namespace oriole::bridge {
namespace {

// A page proves itself within this time of connecting, or the connection is dropped.
constexpr auto kAdmissionTimeout = std::chrono::seconds(10);
// Connections that have not proved themselves yet, at most.
constexpr int kMaxUnbound = 32;
// Nonces the web views received and no connection has presented yet, at most.
constexpr std::size_t kMaxPendingNonces = 256;

// Malformed means only that the declared length exceeds kMaxFrame; a short buffer is always
// Partial.
enum class FrameState { Complete, Partial, Malformed };

// Takes one whole frame off the front of `buffer`.
FrameState takeFrame(std::string& buffer, std::string& frame) {
    if (buffer.size() < 4) return FrameState::Partial;
    // A 10-byte payload needs 14 bytes in the buffer before it is Complete.
    const std::uint32_t size = decodeLength(reinterpret_cast<const unsigned char*>(buffer.data()));
    if (size > kMaxFrame) return FrameState::Malformed;
    if (buffer.size() < 4 + std::size_t(size)) {
        // Room for the whole frame at once: a long one then arrives without regrowing.
        buffer.reserve(4 + std::size_t(size));
        return FrameState::Partial;
    }
    // Swapping hands the buffer's storage to the frame without copying the payload.
    if (buffer.size() == 4 + std::size_t(size)) {
        // The usual case: the buffer holds just this frame, so it becomes the frame.
        frame.swap(buffer);
        frame.erase(0, 4);
        buffer.clear();
        return FrameState::Complete;
    }
    // Several frames arrived together: with 30 bytes buffered and a size of 10, the frame takes
    // bytes 4 to 13 and 16 bytes stay for the next call.
    frame.assign(buffer, 4, size);
    buffer.erase(0, 4 + std::size_t(size));
    return FrameState::Complete;
}

void setReceiveTimeout(int fd, long seconds) {
    // A zero time removes the receive timeout, so reads block again.
    timeval timeout{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

void collectFunctionIds(const Value& value, std::set<std::uint64_t>& ids) {
    if (value.is_object()) {
        // Only an object whose sole member is an unsigned "$fn" counts as a function reference; an
        // object with more members is searched like any other.
        if (value.size() == 1 && value.contains("$fn") && value["$fn"].is_number_unsigned()) {
            ids.insert(value["$fn"].get<std::uint64_t>());
            return;
        }
        for (const auto& [key, member] : value.items()) collectFunctionIds(member, ids);
    } else if (value.is_array()) {
        for (const auto& element : value) collectFunctionIds(element, ids);
    }
}

// The set collapses a function that appears twice in the arguments into one id.
std::set<std::uint64_t> functionIds(const Value& args) {
    std::set<std::uint64_t> ids;
    collectFunctionIds(args, ids);
    return ids;
}

// Puts the bulk texts after a request's JSON into the argument positions it names; false
// when they do not match exactly.
bool attachBulkArguments(Value& request, std::string_view bulk) {
    // A request that names no bulk positions is valid only if no bulk bytes followed its JSON.
    const auto positions = request.find("bulk");
    if (positions == request.end()) return bulk.empty();
    const auto args = request.find("args");
    if (!positions->is_array() || args == request.end() || !args->is_array()) return false;
    // Positions consume the bulk texts in order; with args [1, null], bulk [1] and bulk bytes
    // holding a 5-byte length and "hello", args[1] becomes "hello" and nothing remains.
    for (const Value& position : *positions) {
        if (!position.is_number_unsigned() || position.get<std::uint64_t>() >= args->size())
            return false;
        Value& slot = (*args)[position.get<std::size_t>()];
        // The named slot must be null, so a text never overwrites a real argument.
        if (!slot.is_null() || bulk.size() < 4) return false;
        const std::uint32_t size =
            decodeLength(reinterpret_cast<const unsigned char*>(bulk.data()));
        // The size check before this ensures the subtraction cannot underflow; a truncated text is
        // refused.
        if (bulk.size() - 4 < size) return false;
        const std::string_view text = bulk.substr(4, size);
        if (!isUtf8(text)) return false;
        slot = std::string(text);
        bulk.remove_prefix(4 + std::size_t(size));
    }
    // Dropping "bulk" leaves only the filled arguments for dispatch.
    request.erase(positions);
    return bulk.empty();
}

Value parseRequest(const std::string& frame) {
    const auto [text, bulk] = splitBulk(frame);
    // Deeper values are refused before they are parsed: copying and walking them recurses.
    if (!jsonNestingWithin(text)) return Value("nested too deeply");
    // Parsing without exceptions marks bad JSON as discarded; the null returned then becomes
    // "malformed bridge request" in handle.
    Value request = Value::parse(text, nullptr, false);
    if (request.is_discarded() || !request.is_object()) return Value();
    if (!attachBulkArguments(request, bulk)) return Value();
    return request;
}

// Console messages are notices: they are handled, but no answer frame is ever sent for them.
bool isNotice(const Value& request) {
    const auto op = request.find("op");
    return op != request.end() && *op == "console";
}

// Texts that are not valid UTF-8 are carried with replacement characters, never dropped.
std::string dumpAnswer(const Value& answer) {
    return answer.dump(-1, ' ', false, Value::error_handler_t::replace);
}

// The answer as sent: a long text result travels as bulk text after the JSON.
std::string encodeAnswer(Value answer) {
    const auto result = answer.find("result");
    if (result == answer.end() || !result->is_string()) return dumpAnswer(answer);
    // The text is moved out so a long result is not copied; a short or invalid one is moved back.
    std::string text = std::move(result->get_ref<std::string&>());
    if (text.size() < kBulkText || !isUtf8(text)) {
        *result = std::move(text);
        return dumpAnswer(answer);
    }
    answer.erase(result);
    // The sent form is the JSON with "bulkResult": true, one NUL byte, then the raw text.
    answer["bulkResult"] = true;
    std::string payload = dumpAnswer(answer);
    payload.reserve(payload.size() + 1 + text.size());
    payload += '\0';
    payload += text;
    return payload;
}

// Runs `function` on the main loop soon, never on the calling thread.
void onMainLoop(GSourceFunc function, gpointer data) {
    // Releasing our reference after attaching leaves the context owning the source, which goes
    // away once the callback returns G_SOURCE_REMOVE.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_HIGH);
    g_source_set_callback(source, function, data, nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

}  // namespace

// Shared between its connection's thread and a main-loop turn; withMain, read and written under
// the mutex, says which side currently holds the in and out buffers.
struct BridgeServer::Connection {
    Connection(BridgeServer* owner, int socket, std::uint64_t pageId)
        : server(owner), fd(socket), page(pageId) {}
    // The socket closes when the last shared reference goes, whether the thread's or a pending
    // main-loop turn's.
    ~Connection() { ::close(fd); }

    BridgeServer* server;
    const int fd;
    // Zero means the connection has not bound to a page yet.
    std::uint64_t page;
    // Bytes read that do not make a whole frame yet, and answer bytes the main thread could
    // not write without waiting. Whoever holds the connection owns both.
    std::string in;
    std::string out;
    std::mutex mutex;
    std::condition_variable handedBack;
    bool withMain = false;
    bool closed = false;

    /// Blocking read of the next frame; false on a closed or malformed stream.
    bool readFrame(std::string& frame) {
        char chunk[65536];
        for (;;) {
            switch (takeFrame(in, frame)) {
                case FrameState::Complete:
                    return true;
                case FrameState::Malformed:
                    log::warn("bridge: dropping a connection that sent a malformed frame");
                    return false;
                case FrameState::Partial:
                    break;
            }
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            // A signal retries the read; end of stream, a receive timeout or any other error ends
            // the stream.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            in.append(chunk, std::size_t(n));
        }
    }
};

BridgeServer& BridgeServer::shared() {
    // Never destroyed: connection threads may still run while the process exits.
    static BridgeServer* server = new BridgeServer;
    return *server;
}

bool BridgeServer::isNonce(const std::string& text) {
    // Exactly 32 lowercase hexadecimal characters; uppercase letters are refused.
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool BridgeServer::start() {
    // A second start reuses the socket already listening.
    if (listenFd_ >= 0) return true;
    socketName_ =
        "oriole-bridge-" + std::to_string(getpid()) + "-" + std::to_string(g_random_int());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Abstract namespace: nothing on disk to clean up, gone with the process. Anyone may
    // connect; only a connection that presents a nonce its page sent through the web engine
    // is ever answered.
    std::memcpy(address.sun_path + 1, socketName_.data(), socketName_.size());
    // The length covers the leading NUL and the name, with no terminator, because abstract names
    // are length-delimited.
    const socklen_t length = offsetof(sockaddr_un, sun_path) + 1 + socketName_.size();
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd, 16) != 0) {
        log::error("bridge: cannot listen on its socket: {}", std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return false;
    }
    listenFd_ = fd;
    // The accept thread is detached and loops for the life of the process.
    std::thread(&BridgeServer::acceptLoop, this).detach();
    return true;
}

void BridgeServer::acceptLoop() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // When descriptors or memory run out, a short sleep keeps the loop from spinning;
            // other failures are retried at once.
            if (errno == EMFILE || errno == ENFILE || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        // Before a byte is read: only processes of this user may talk to the bridge.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
            log::warn("bridge: refused a connection from uid {}", peer.uid);
            ::close(fd);
            continue;
        }
        // Connections still waiting to bind are capped; extra ones are closed before any byte is
        // read.
        if (unbound_.load() >= kMaxUnbound) {
            ::close(fd);
            continue;
        }
        // A page id of zero makes runConnection demand a bind first.
        std::thread(&BridgeServer::runConnection, this, std::make_shared<Connection>(this, fd, 0))
            .detach();
    }
}

void BridgeServer::serve(int fd, std::uint64_t pageId) {
    // A caller that already knows the page skips the bind step.
    std::thread(&BridgeServer::runConnection, this, std::make_shared<Connection>(this, fd, pageId))
        .detach();
}

void BridgeServer::admit(const std::string& nonce, std::uint64_t pageId) {
    if (!isNonce(nonce)) return;
    {
        std::lock_guard lock(admissionMutex_);
        // When the table is full, one entry is dropped to make room; a repeated nonce just
        // replaces its page id.
        if (nonces_.size() >= kMaxPendingNonces) nonces_.erase(nonces_.begin());
        nonces_[nonce] = pageId;
    }
    // Every waiting connection wakes and checks for its own nonce.
    admitted_.notify_all();
}

bool BridgeServer::waitForAdmission(Connection& connection) {
    // The guard's destructor decrements the count on every return path.
    ++unbound_;
    struct Unbound {
        std::atomic<int>& count;
        ~Unbound() { --count; }
    } unbound{unbound_};
    // The first frame must be {"op":"bind","nonce":...}; nothing is answered before it.
    setReceiveTimeout(connection.fd, 10);
    std::string frame;
    if (!connection.readFrame(frame)) return false;
    const Value bind = parseRequest(frame);
    if (!bind.is_object() || bind.value("op", Value()) != "bind") return false;
    const Value nonce = bind.value("nonce", Value());
    if (!nonce.is_string() || !isNonce(nonce.get<std::string>())) return false;
    const std::string key = nonce.get<std::string>();
    std::unique_lock lock(admissionMutex_);
    // The nonce may reach admit after the connection presents it, so the connection waits up to
    // kAdmissionTimeout for it.
    if (!admitted_.wait_for(lock, kAdmissionTimeout, [&] { return nonces_.count(key) > 0; }))
        return false;
    connection.page = nonces_[key];
    // Erasing the nonce lets it admit only one connection.
    nonces_.erase(key);
    lock.unlock();
    setReceiveTimeout(connection.fd, 0);
    return true;
}

void BridgeServer::runConnection(std::shared_ptr<Connection> connection) {
    if (connection->page == 0 && !waitForAdmission(*connection)) return;
    // A thread's writes may wait for a slow peer, the main thread's never do.
    timeval sendTimeout{5, 0};
    setsockopt(connection->fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    std::string frame;
    while (connection->readFrame(frame)) {
        Value request = parseRequest(frame);
        if (isNotice(request)) {
            struct Notice {
                std::uint64_t page;
                Value request;
            };
            // The notice is queued and the thread goes on reading at once; the lambda takes
            // ownership of the Notice and frees it after handling.
            onMainLoop(
                +[](gpointer data) -> gboolean {
                    std::unique_ptr<Notice> notice(static_cast<Notice*>(data));
                    shared().handle(notice->page, notice->request);
                    return G_SOURCE_REMOVE;
                },
                new Notice{connection->page, std::move(request)});
            continue;
        }
        std::string answer;
        // A thread-safe call is answered here, without waiting for the main loop.
        if (answerHere(*connection, request, answer)) {
            if (!sendFrame(connection->fd, answer)) return;
            continue;
        }
        // Returns only after the main-loop turn has handed the connection back; that turn may have
        // answered further frames and left unsent bytes in out.
        handOverToMain(connection, std::move(request));
        if (connection->closed) return;
        if (!connection->out.empty()) {
            // The rest of an answer the main thread could not send is written here, in blocking
            // mode.
            if (!writeAll(connection->fd, connection->out.data(), connection->out.size())) return;
            connection->out.clear();
        }
    }
}

bool BridgeServer::answerHere(Connection& connection, const Value& request, std::string& answer) {
    // Anything that is not a well-formed call goes to the main thread, which reports the error.
    if (!request.is_object() || request.value("op", Value()) != "call") return false;
    const auto object = request.find("obj");
    const auto selector = request.find("sel");
    const auto args = request.find("args");
    if (object == request.end() || !object->is_number_unsigned() || selector == request.end() ||
        !selector->is_string() || (args != request.end() && !args->is_array()))
        return false;
    std::shared_ptr<BridgeObject> target;
    const AppContext* app = nullptr;
    {
        std::lock_guard lock(pagesMutex_);
        const auto page = pages_.find(connection.page);
        // Unknown and foreign pages are left to dispatch, which answers with the matching error.
        if (page == pages_.end() || foreignPages_.count(connection.page)) return false;
        target = page->second->handles().object(object->get<std::uint64_t>());
        app = &page->second->app();
    }
    const std::string& name = selector->get_ref<const std::string&>();
    // Only selectors the class marks thread-safe run off the main thread.
    if (!target || !target->bridgeClass().isThreadSafe(name)) return false;
    // Functions are kept through the web view, which lives on the main thread.
    if (args != request.end() && !functionIds(*args).empty()) return false;
    const Args list = args == request.end() ? Args() : Args(args->begin(), args->end());
    // Handles and delegate are null here, so a member run this way cannot reach the web view.
    CallContext context{connection.page, nullptr, nullptr, app->desktop, app};
    Value out = Value::object();
    try {
        Value result = target->bridgeClass().invoke(*target, name, list, context);
        if (!isUndefined(result)) out["result"] = std::move(result);
    } catch (const ScriptError& e) {
        out = {{"error", e.what()}};
    } catch (const std::exception& e) {
        log::error("bridge: {} failed: {}", name, e.what());
        out = {{"error", std::string("native error: ") + e.what()}};
    }
    // Unlike dispatch, this answer never carries "release" or "eval", since no functions were
    // passed.
    answer = encodeAnswer(std::move(out));
    return true;
}

namespace {

struct MainTurn {
    std::shared_ptr<BridgeServer::Connection> connection;
    Value request;
};

}  // namespace

void BridgeServer::handOverToMain(const std::shared_ptr<Connection>& connection, Value request) {
    {
        std::lock_guard lock(connection->mutex);
        // Setting the flag before queuing the turn means the wait below cannot pass before the
        // turn has run.
        connection->withMain = true;
    }
    onMainLoop(mainTurn, new MainTurn{connection, std::move(request)});
    std::unique_lock lock(connection->mutex);
    // The predicate guards against spurious wake-ups.
    connection->handedBack.wait(lock, [&] { return !connection->withMain; });
}

bool BridgeServer::respondOnMain(Connection& connection, const Value& request) {
    const bool notice = isNotice(request);
    Value answer = handle(connection.page, request);
    if (notice) return true;
    const std::string frame = encodeFrame(encodeAnswer(std::move(answer)));
    std::size_t sent = 0;
    while (sent < frame.size()) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and MSG_DONTWAIT keeps the main
        // thread from blocking.
        const ssize_t n = ::send(connection.fd, frame.data() + sent, frame.size() - sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += std::size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A peer that does not read its answers never holds up the main loop: the
            // connection's thread writes the rest.
            connection.out.assign(frame, sent, std::string::npos);
            return true;
        } else {
            // A zero-byte send or any other error makes the caller mark the connection closed.
            return false;
        }
    }
    return true;
}

gboolean BridgeServer::mainTurn(gpointer data) {
    std::unique_ptr<MainTurn> turn(static_cast<MainTurn*>(data));
    Connection& connection = *turn->connection;
    BridgeServer& server = *connection.server;
    bool alive = server.respondOnMain(connection, turn->request);
    // A page calling in a loop sends its next request microseconds after each answer. Waiting
    // briefly on this socket for it, instead of going back through the main loop and the
    // connection's thread, saves two wake-ups per call; the time slice is bounded so the
    // interface stays responsive.
    constexpr timespec kLinger{0, 200'000};
    constexpr gint64 kSliceMicros = 4000;
    const gint64 sliceEnd = g_get_monotonic_time() + kSliceMicros;
    char chunk[65536];
    // Once out holds unsent bytes the turn stops answering, so no later answer is written ahead of
    // them.
    while (alive && connection.out.empty()) {
        std::string frame;
        // Frames the thread read along with the last one are answered first, before polling.
        const FrameState state = takeFrame(connection.in, frame);
        if (state == FrameState::Malformed) {
            alive = false;
            break;
        }
        if (state == FrameState::Complete) {
            alive = server.respondOnMain(connection, parseRequest(frame));
            continue;
        }
        if (g_get_monotonic_time() >= sliceEnd) break;
        pollfd waiting{connection.fd, POLLIN, 0};
        // A timeout or poll error ends the turn; the connection's thread resumes reading.
        if (::ppoll(&waiting, 1, &kLinger, nullptr) <= 0) break;
        const ssize_t n = ::recv(connection.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        // End of stream or a hard error marks the connection dead; a signal or no data just loops
        // again.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            alive = false;
        else if (n > 0)
            connection.in.append(chunk, std::size_t(n));
    }
    {
        std::lock_guard lock(connection.mutex);
        connection.withMain = false;
        // closed tells the waiting thread to return without writing or reading again.
        connection.closed = !alive;
    }
    connection.handedBack.notify_one();
    return G_SOURCE_REMOVE;
}

void BridgeServer::registerPage(std::uint64_t pageId, WebViewDelegate* delegate) {
    std::lock_guard lock(pagesMutex_);
    // Registering an id again replaces its delegate.
    pages_[pageId] = delegate;
}

void BridgeServer::unregisterPage(std::uint64_t pageId) {
    std::lock_guard lock(pagesMutex_);
    pages_.erase(pageId);
    // Unregistering also clears the foreign mark, so a reused id starts unmarked.
    foreignPages_.erase(pageId);
}

void BridgeServer::setPageForeign(std::uint64_t pageId, bool foreign) {
    std::lock_guard lock(pagesMutex_);
    if (foreign)
        foreignPages_.insert(pageId);
    else
        foreignPages_.erase(pageId);
}

bool BridgeServer::isPageForeign(std::uint64_t pageId) const {
    std::lock_guard lock(pagesMutex_);
    return foreignPages_.count(pageId) != 0;
}

WebViewDelegate* BridgeServer::delegateForPage(std::uint64_t pageId) const {
    std::lock_guard lock(pagesMutex_);
    auto it = pages_.find(pageId);
    return it == pages_.end() ? nullptr : it->second;
}

std::string BridgeServer::handle(std::uint64_t pageId, const std::string& text) {
    // The text form dumps errors and results with invalid UTF-8 replaced.
    return dumpAnswer(handle(pageId, parseRequest(text)));
}

Value BridgeServer::handle(std::uint64_t pageId, const Value& request) {
    // handling_ tracks how deeply handle is nested; the guard decrements it on every return and
    // throw.
    ++handling_;
    struct Done {
        int& depth;
        ~Done() { --depth; }
    } done{handling_};
    // Only parseRequest's nesting error arrives as a string.
    if (request.is_string())
        return Value{{"error", "bridge request " + request.get<std::string>()}};
    if (!request.is_object()) return Value{{"error", "malformed bridge request"}};
    try {
        return dispatch(pageId, request);
    } catch (const ScriptError& e) {
        return {{"error", e.what()}};
    } catch (const std::exception& e) {
        log::error("bridge: a request failed: {}", e.what());
        return {{"error", std::string("native error: ") + e.what()}};
    }
}

Value BridgeServer::dispatch(std::uint64_t pageId, const Value& request) {
    const Value& opValue = request.contains("op") ? request["op"] : Value();
    if (!opValue.is_string()) throw ScriptError("malformed bridge request");
    const std::string& op = opValue.get_ref<const std::string&>();
    // describe needs no page or object: it answers from the class registry by name.
    if (op == "describe") {
        const Value name = request.value("class", Value());
        const auto* cls =
            name.is_string() ? BridgeClassRegistry::find(name.get<std::string>()) : nullptr;
        if (!cls) throw ScriptError("unknown bridge class");
        return {{"result", cls->describe()}};
    }
    WebViewDelegate* delegate = delegateForPage(pageId);
    if (!delegate) throw ScriptError("this page has no bridge");
    // A foreign page may still log to the console but reaches nothing else.
    if (op != "console" && isPageForeign(pageId))
        throw ScriptError("this page is not one of the application's: it has no bridge");
    CallContext context{pageId, &delegate->handles(), delegate, delegate->desktop(),
                        &delegate->app()};
    if (op == "root") {
        // A missing "main" counts as true, and so does any value that is not a boolean.
        const Value main = request.value("main", Value(true));
        delegate->didClearWindowObject(!main.is_boolean() || main.get<bool>());
        // The answer is the handle of the delegate itself, together with its constant members.
        return {{"result", delegate->handles().handleFor(delegate->shared_from_this())},
                {"members", delegate->constantMembers(context)}};
    }
    if (op == "console") {
        const std::string line = delegate->addMessageToConsole(request);
        // Empty lines are not forwarded to onConsoleLine.
        if (!line.empty() && onConsoleLine) onConsoleLine(line);
        return {};
    }
    const Value* objectId = request.contains("obj") ? &request["obj"] : nullptr;
    if (!objectId || !objectId->is_number_unsigned()) throw ScriptError("malformed bridge request");
    auto object = delegate->handles().object(objectId->get<std::uint64_t>());
    if (!object) throw ScriptError("the native object is gone");
    const BridgeClass& cls = object->bridgeClass();
    // sel and key default to empty strings when absent.
    const Value selector = request.value("sel", Value(""));
    const Value key = request.value("key", Value(""));
    if (op == "call") {
        const Value& args = request.contains("args") ? request["args"] : Value::array();
        if (!args.is_array() || !selector.is_string())
            throw ScriptError("malformed bridge request");
        const Args list(args.begin(), args.end());
        // beginCall gets the function ids this call passes; endCall then reports those to release.
        delegate->beginCall(functionIds(args));
        Value answer = Value::object();
        try {
            Value result = cls.invoke(*object, selector.get<std::string>(), list, context);
            // An answer without a result reads as undefined in the page.
            if (!isUndefined(result)) answer["result"] = std::move(result);
        } catch (const ScriptError& e) {
            answer = {{"error", e.what()}};
        } catch (const std::exception& e) {
            log::error("bridge: {} failed: {}", selector.get<std::string>(), e.what());
            answer = {{"error", std::string("native error: ") + e.what()}};
        }
        if (auto unused = delegate->endCall(); !unused.empty()) answer["release"] = unused;
        // Callbacks the operation evaluated in this page run in it before the call returns.
        if (auto scripts = delegate->takeCarriedScripts(); !scripts.empty())
            answer["eval"] = std::move(scripts);
        return answer;
    }
    // get and set both need a string key.
    if (!key.is_string()) throw ScriptError("malformed bridge request");
    if (op == "get") return {{"result", cls.get(*object, key.get<std::string>(), context)}};
    if (op == "set") {
        // The answer is what native code holds afterwards, so the page keeps the right value.
        cls.set(*object, key.get<std::string>(), request.value("value", Value()), context);
        return {{"result", cls.get(*object, key.get<std::string>(), context)}};
    }
    // Any other operation name ends here.
    throw ScriptError("unknown bridge operation");
}

}  // namespace oriole::bridge
