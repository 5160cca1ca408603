// Fuzz target: the bridge's request decoding and dispatch. Each input is one page's session:
// every line is a request text, answered in order by the server for a fresh page whose
// members live on a fake desktop. Every answer must be a JSON object (a result or an error),
// console lines excepted, which have none.
#include "FakeDesktop.h"
#include "FuzzSupport.h"
#include "TestContext.h"
#include "bridge/BridgeMembers.h"
#include "bridge/BridgeServer.h"
#include "bridge/WebViewDelegate.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

namespace {

bool isConsole(std::string_view line) {
    const auto request = nlohmann::json::parse(line, nullptr, false);
    return request.is_object() && request.value("op", nlohmann::json()) == "console";
}

// The window's file operations act on the real file system with whatever paths an input holds
// (the fuzzer may run as root): this target leaves them out. The page-script fuzzer calls
// them with paths confined to its private tree.
bool touchesFiles(std::string_view line) {
    static const std::set<std::string> selectors = {
        "copyFile:",  "copyDir:",        "moveFile:",        "moveDir:",    "removeFile:",
        "removeDir:", "createDir:",      "createEmptyFile:", "findFile:",   "getFileInfo:",
        "capture:",   "revealInFinder:", "previewFile:",     "preveiwFile:"};
    const auto request = nlohmann::json::parse(line, nullptr, false);
    if (!request.is_object() || !request.contains("sel") || !request["sel"].is_string())
        return false;
    return selectors.count(request["sel"].get<std::string>()) > 0;
}

}  // namespace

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
    auto delegate = std::make_shared<bridge::WebViewDelegate>(std::weak_ptr<ScriptTarget>(), &host,
                                                              testAppContext(&desktop));
    delegate->didClearWindowObject(true);
    auto& server = bridge::BridgeServer::shared();
    server.registerPage(page, delegate.get());
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto line : fuzz::lines(text)) {
        if (touchesFiles(line)) continue;
        const std::string answer = server.handle(page, std::string(line));
        // Console lines are the one request without an answer.
        const auto parsed = nlohmann::json::parse(answer, nullptr, false);
        if (!parsed.is_object() && !(parsed.is_null() && isConsole(line))) {
            std::fprintf(stderr, "request %.200s\nanswered %.200s\n", std::string(line).c_str(),
                         answer.c_str());
            std::abort();
        }
    }
    server.unregisterPage(page);
    fuzz::drainMainLoop();
    return 0;
}
