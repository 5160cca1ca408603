// The one way bridge operations fail: what goes wrong inside an operation is logged with the
// operation's name and its fallback answered; nothing escapes to the page or the main loop.
#pragma once

#include "core/runtime/Log.h"

#include <exception>

namespace oriole::bridge {

template <class R, class F>
R guarded(const char* operation, R fallback, F&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        log::error("{} error = {}", operation, e.what());
    } catch (...) {
        log::error("{} error = unknown exception", operation);
    }
    return fallback;
}

template <class F>
void guarded(const char* operation, F&& body) {
    guarded(operation, 0, [&] {
        body();
        return 0;
    });
}

}  // namespace oriole::bridge
