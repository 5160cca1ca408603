// What ties the application delegate to GTK's application: GApplication's start-up,
// activation, opened files and shutdown; the desktop's screen changes, the application
// becoming active and losing that, hiding and showing again; and the launch's files.
#pragma once

#include "core/runtime/NotificationCenter.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace oriole {

class AppDelegate;

/// Whether a window of the application is shown.
bool hasVisibleWindows(GtkApplication* application);

/// The paths of the local files the desktop asked to open (`localPathOfOpenedItem`), as UTF-8
/// text: bytes that are not UTF-8 become U+FFFD. Such names, and files that do not exist, are
/// logged and still passed on; every other item (a URI that is no local file, an empty name,
/// one with a line break) is logged and dropped.
std::vector<std::string> pathsOfOpenedFiles(GFile* const* files, int count);

/// `pathsOfOpenedFiles` of the command line's file arguments (relative ones taken from the
/// working folder).
std::vector<std::string> pathsOfCommandLineFiles(const std::vector<std::string>& arguments);

/// Hands this launch's files, or else its activation, to the instance that already runs.
void forwardToRunningInstance(GApplication* app, const std::vector<std::string>& files);

/// Tells the delegate of the desktop's screen changes, of the application becoming active and
/// losing that, and of its hiding and showing again (which `notifications` hears of).
class ApplicationEventSources {
  public:
    ApplicationEventSources(AppDelegate& delegate, NotificationCenter& notifications);
    ~ApplicationEventSources();
    ApplicationEventSources(const ApplicationEventSources&) = delete;
    ApplicationEventSources& operator=(const ApplicationEventSources&) = delete;

    /// Connects the screen, the windows of `application` (present and future) and the hide
    /// and unhide notifications to the delegate's callbacks.
    void install(GtkApplication* application);

  private:
    void watchScreen();
    void watchWindows(GtkApplication* application);
    void watchWindowActivation(GtkWindow* window);
    void windowActivationChanged(GtkWindow* window);
    void checkApplicationResignedActive();
    void resignActiveUnlessAWindowIs();
    void observeHideAndUnhide();

    AppDelegate& delegate_;
    NotificationCenter& notifications_;
    std::vector<std::uint64_t> observers_;
    bool applicationActive_ = false;
    bool activeCheckPending_ = false;
};

/// Connects a GtkApplication's signals to the delegate: start-up loads the main menu, connects
/// the event sources and runs will-finish-launching; the first activation, or the first files
/// opened, finishes launching; a later activation asks the delegate to reopen; shutdown is
/// its termination.
class GtkApplicationGlue {
  public:
    GtkApplicationGlue(GtkApplication* application, AppDelegate& delegate,
                       NotificationCenter& notifications);
    GtkApplicationGlue(const GtkApplicationGlue&) = delete;
    GtkApplicationGlue& operator=(const GtkApplicationGlue&) = delete;

    /// Called once launching has finished, before any files are opened (test hooks start here).
    std::function<void()> onLaunched;
    /// The files of this launch, opened once the first activation has finished launching.
    void openWhenLaunched(std::vector<std::string> paths) { pendingFiles_ = std::move(paths); }

  private:
    static void onStartup(GApplication* app, gpointer self);
    static void onActivate(GApplication* app, gpointer self);
    static void onOpen(GApplication* app, GFile** files, gint count, gchar* hint, gpointer self);
    static void onShutdown(GApplication* app, gpointer self);
    void finishLaunching();

    AppDelegate& delegate_;
    ApplicationEventSources events_;
    bool launched_ = false;
    std::vector<std::string> pendingFiles_;
};

}  // namespace oriole
