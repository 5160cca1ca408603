#include "core/Utils.h"

#include "core/AppContext.h"
#include "core/store/DefaultsStore.h"

#include <memory>
#include <mutex>
#include <utility>

namespace oriole {
namespace {

std::mutex& classLock() {
    static std::mutex lock;
    return lock;
}

std::unique_ptr<Utils>& instanceSlot() {
    static std::unique_ptr<Utils> instance;
    return instance;
}

// The launch arguments of the lazily-made instance, kept while it is made again.
const std::shared_ptr<LaunchArguments>& processLaunchArguments() {
    static const auto arguments = std::make_shared<LaunchArguments>();
    return arguments;
}

}  // namespace

Utils& Utils::sharedInstance() {
    if (AppContext* context = AppContext::installed(); context && context->utils)
        return *context->utils;
    std::lock_guard lock(classLock());
    auto& slot = instanceSlot();
    if (!slot) slot.reset(new Utils(Bundle::main(), nullptr, processLaunchArguments()));
    return *slot;
}

void Utils::resetForTesting() {
    std::lock_guard lock(classLock());
    instanceSlot().reset();
}

void Utils::setLaunchArguments(std::vector<std::string> argv) {
    AppContext* context = AppContext::installed();
    LaunchArguments& arguments =
        context && context->utils ? *context->utils->launchArguments_ : *processLaunchArguments();
    arguments.replace(std::move(argv));
}

Utils::Utils(const Bundle& bundle, DefaultsStore& defaults,
             std::vector<std::string> launchArguments)
    : Utils(bundle, &defaults, std::make_shared<LaunchArguments>(std::move(launchArguments))) {}

Utils::Utils(const Bundle& bundle, DefaultsStore* defaults,
             std::shared_ptr<LaunchArguments> launchArguments)
    : bundle_(bundle),
      defaults_(defaults),
      launchArguments_(std::move(launchArguments)),
      identity_(bundle_, *launchArguments_),
      directories_(bundle_, identity_, webUIDir),
      macros_(bundle_, directories_, identity_),
      config_(bundle_, macros_, directories_, webUIDir),
      loginItem_(bundle_, identity_),
      fileHelpers_(directories_) {
    // Read while webUIDir is still unset, so ${APP_UI_DIR} reads the bundle's public folder;
    // the one macro replacement exports the replacement variables.
    webUIDir = config_.specPublicDirectory();
    // Seam: the agent-helper connection map is emptied and the default agent-helper
    // connection registered here, once that service exists.
    logProcessInfo();
    // availableFonts is filled by the application from the desktop's font list.
}

Languages Utils::languages() const {
    return Languages(defaults_ ? *defaults_ : DefaultsStore::standard());
}

}  // namespace oriole
