/*
 * Holds the process-wide context pointer, stored with release ordering and loaded with acquire
 * ordering.
 */
#include "core/AppContext.h"

#include <atomic>

namespace oriole {
namespace {
std::atomic<AppContext*> installedContext{nullptr};
}  // namespace

AppContext* AppContext::installed() {
    return installedContext.load(std::memory_order_acquire);
}

void AppContext::install(AppContext* context) {
    installedContext.store(context, std::memory_order_release);
}

}  // namespace oriole
