// The application context tests hand to bridge objects: the services as the test has set them
// up (its bundle, if any, and the shared stores) and the given desktop. The context lives to
// the end of the process, like the one main makes; each call refreshes it, so a test that
// reset a service gets the new one.
#pragma once

#include "core/AppContext.h"
#include "core/Utils.h"
#include "core/config/Bundle.h"
#include "core/runtime/NotificationCenter.h"
#include "core/store/DefaultsStore.h"

#include <map>
#include <memory>

inline const oriole::AppContext& testAppContext(oriole::platform::Desktop* desktop = nullptr) {
    using namespace oriole;
    static std::map<platform::Desktop*, std::unique_ptr<AppContext>> contexts;
    auto& context = contexts[desktop];
    if (!context) context = std::make_unique<AppContext>();
    context->bundle = Bundle::hasMain() ? &Bundle::main() : nullptr;
    context->utils = &Utils::sharedInstance();
    context->defaults = &DefaultsStore::standard();
    context->notifications = &NotificationCenter::defaultCenter();
    context->desktop = desktop;
    return *context;
}
