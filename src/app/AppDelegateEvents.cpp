// The application delegate's answers to desktop events: files opened from the desktop, screen
// changes, activation and hiding. GtkApplicationGlue connects the desktop's events to them.
#include "app/AppDelegate.h"

#include "core/AppContext.h"
#include "core/runtime/Log.h"
#include "core/runtime/NotificationCenter.h"

namespace oriole {

bool AppDelegate::application_openFile(const std::string&) {
    log::info("-application:openFile:");
    return true;
}

// When a window controller exists but the main page has not finished loading, each batch of paths
// is queued in openedBeforeMainPage_, and mainPageDidLoad posts the batches later in arrival
// order. Otherwise, including when there is no window controller yet, the paths go straight to
// listeners as one JSON array.
void AppDelegate::application_openFiles(const std::vector<std::string>& paths) {
    log::info("-application:openFiles:");
    if (windowController && !mainPageLoaded_) {
        openedBeforeMainPage_.push_back(paths);
        return;
    }
    context_.notifications->post(kNotice_Custom_BRIGHTMOOR_ApplicationOpenFiles,
                                 nlohmann::json(paths));
}

// Like application_openFile, this only logs and reports the request as handled, so the desktop
// sees success while the path is ignored.
bool AppDelegate::application_openFileWithoutUI(const std::string&) {
    log::info("-application:openFileWithoutUI:");
    return true;
}

bool AppDelegate::application_openTempFile(const std::string&) {
    log::info("-application:openTempFile:");
    return true;
}

bool AppDelegate::application_printFile(const std::string&) {
    log::info("-application:printFile:");
    return true;
}

// Printing requests are logged and nothing is printed.
void AppDelegate::application_printFiles(const std::vector<std::string>&) {
    log::info("-application:printFiles:");
}

bool AppDelegate::application_delegateHandlesKey(const std::string&) {
    log::info("-application:delegateHandlesKey:");
    return true;
}

// Both untitled-file answers return true without creating anything.
bool AppDelegate::applicationOpenUntitledFile() {
    log::info("-applicationOpenUntitledFile:");
    return true;
}

bool AppDelegate::applicationShouldOpenUntitledFile() {
    log::info("-applicationShouldOpenUntitledFile:");
    return true;
}

// Screen changes, hiding, unhiding and activation are only logged; no window or page state is
// touched.
void AppDelegate::applicationDidChangeScreenParameters() {
    log::info("-applicationDidChangeScreenParameters:");
}

void AppDelegate::applicationDidHide() {
    log::info("-applicationDidHide:");
}

void AppDelegate::applicationDidUnhide() {
    log::info("-applicationDidUnhide:");
}

void AppDelegate::applicationWillBecomeActive() {
    log::info("-applicationWillBecomeActive:");
}

}  // namespace oriole
