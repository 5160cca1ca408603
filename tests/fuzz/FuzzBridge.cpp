// Fuzz target: the bridge's request decoding and dispatch. Each input is one page's session:
// every line is a request text, answered in order by the server for a fresh page whose
// members live on a fake desktop. Every answer must be a JSON object (a result or an error).
#include "FakeDesktop.h"
#include "FuzzSupport.h"
#include "bridge/BridgeMembers.h"
#include "bridge/BridgeServer.h"
#include "bridge/WebViewDelegate.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace oriole;
    static const bool ready = [] {
        fuzz::privateTree();
        bridge::registerAllMembers();
        return true;
    }();
    (void)ready;
    static std::uint64_t nextPage = 1;
    const std::uint64_t page = nextPage++;

    testing::FakeWindow mainWindow, pageWindow;
    testing::FakeHost host;
    host.main = &mainWindow;
    host.page = &pageWindow;
    testing::FakeDesktop desktop;
    auto delegate = std::make_shared<bridge::WebViewDelegate>(std::weak_ptr<ScriptTarget>(),
                                                              &host, &desktop);
    delegate->didClearWindowObject(true);
    auto& server = bridge::BridgeServer::shared();
    server.registerPage(page, delegate.get());
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto line : fuzz::lines(text)) {
        const std::string answer = server.handle(page, std::string(line));
        const auto parsed = nlohmann::json::parse(answer, nullptr, false);
        if (!parsed.is_object()) std::abort();  // every request has an answer object
    }
    server.unregisterPage(page);
    fuzz::drainMainLoop();
    return 0;
}
