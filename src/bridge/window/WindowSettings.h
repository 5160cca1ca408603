// The window member's local settings and printing: property-list files the page keeps,
// single values in the application's user defaults, printing the page and rendering it into
// a PDF file, and facts about another application bundle. Each takes one JSON text of options
// and answers its `callback` with one object that starts with `success` false; paths are used
// exactly as given.
#pragma once

#include "bridge/BridgeObject.h"

#include <string>

namespace oriole::bridge {

class Window;

class WindowSettings {
  public:
    using Owner = Window;
    static WindowSettings& of(Window& window);
    static void addOperations(BridgeClass& cls);

    explicit WindowSettings(Window& owner) : owner_(owner) {}

    /// `appInfo` (an object or array) written to `filePath` as an XML property list, atomically.
    void saveAppInfoToLocal(const Options& options);
    /// The property list at `filePath` as `result`.
    void getAppInfoFromLocal(const Options& options);
    void setInfoToUserDefaults(const Options& options);
    void getInfoFromUserDefaults(const Options& options);
    void removeItemFromUserDefaults(const Options& options);
    /// The print dialog for the page; the answer once printing has finished or was cancelled.
    void print(const Options& options);
    /// The page printed into the PDF file `filePath` without a dialog; `success` tells whether
    /// the file was written.
    void printToPDF(const Options& options);
    /// The facts of the application bundle at `path`; also returned as JSON text.
    std::string getOtherAppInfo(const Options& options);

  private:
    Window& owner_;
};

}  // namespace oriole::bridge
