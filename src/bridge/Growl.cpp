/*
 * Wraps the optional notification framework. The constructor tries once to load it from the
 * application bundle and then registers under fixed names; notify forwards title and content only
 * when that load succeeded, so without the framework every call does nothing.
 */
#include "bridge/Growl.h"

#include "bridge/WebViewDelegate.h"
#include "core/config/Bundle.h"
#include "core/runtime/Log.h"
#include "platform/Desktop.h"

namespace oriole::bridge {

std::shared_ptr<BridgeObject> Growl::create(WebViewDelegate& root) {
    platform::Desktop* desktop = root.desktop();
    if (!desktop) return nullptr;
    // The application's private frameworks folder.
    const Bundle* bundle = root.app().bundle;
    const std::string path =
        bundle ? (bundle->path() / "Contents" / "Frameworks" / "Growl.framework").string() : "";
    return std::make_shared<Growl>(desktop->growl(), path);
}

Growl::Growl(platform::GrowlFramework& framework, const std::string& frameworkPath)
    : framework_(framework) {
    // Short-circuit: an empty path never reaches load, and loaded_ stays false for the object's
    // whole life.
    loaded_ = !frameworkPath.empty() && framework_.load(frameworkPath);
    if (!loaded_) {
        log::info("Could not load Growl.framework");
        return;
    }
    framework_.registerApplication(kApplicationName, kNotificationName);
}

const BridgeClass& Growl::bridgeClass() const {
    return scriptClass();
}

const BridgeClass& Growl::scriptClass() {
    // Only notify: is callable; no field is visible.
    static BridgeClass& cls = []() -> BridgeClass& {
        static BridgeClass c("Growl");
        c.names({{"notify:", "notify"}});
        c.op("notify:", &Growl::notify)
            .onFailureNoAnswer()
            .doc(
                "Posts a notification through the Growl framework when the application ships "
                "it; does nothing otherwise.")
            .option("title", "string", "the notification's title")
            .option("content", "string", "the notification's text")
            .showOnlyOperations({"notify:"});
        return c;
    }();
    return cls;
}

void Growl::notify(const Options& options) {
    if (!loaded_) return;
    // The notification is posted under the same notification name that the constructor registered.
    framework_.notify(options.anyText("title"), options.anyText("content"), kNotificationName, 0,
                      false, "");
}

}  // namespace oriole::bridge
