// Failures of native code that runs outside a page's call (a desktop signal, a timer, a panel's
// own callback): what goes wrong is logged as "<what ran> [Line <n>] error = <what>", with the
// line of the guarded statement, and its fallback is used; nothing escapes to the main loop.
// Operations do not use this: each states its failure answer on its row of the class table
// (`BridgeClass::onFailure`).
#pragma once

#include "core/runtime/Log.h"

#include <exception>

namespace oriole::bridge {

template <class R, class F>
R guarded(const char* operation, R fallback, F&& body, unsigned line = __builtin_LINE()) {
    try {
        return body();
    } catch (const std::exception& e) {
        log::error("{} [Line {}] error = {}", operation, line, e.what());
    } catch (...) {
        log::error("{} [Line {}] error = unknown exception", operation, line);
    }
    return fallback;
}

template <class F>
void guarded(const char* operation, F&& body, unsigned line = __builtin_LINE()) {
    guarded(
        operation, 0,
        [&] {
            body();
            return 0;
        },
        line);
}

}  // namespace oriole::bridge
