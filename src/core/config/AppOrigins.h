// Which documents are the application's own: the bridge is published only into their frames,
// and the shell answers only the calls of web views that show one. Built by the UI process at
// start-up and handed to the web process as a list of entries, so both sides apply the same
// rule. Uses GLib only (the web-process extension compiles it too).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace oriole {

/// "scheme://host[:port]" of an http(s) URL, scheme and host lower-cased and the scheme's
/// default port left out, or "app://host" of an app-scheme URL (which has no port); none for
/// any other URL or for text that is not one.
std::optional<std::string> webOriginOf(const std::string& url);

class AppOrigins {
  public:
    /// Every document is the application's (the configuration's "*").
    void allowEverything() { everything_ = true; }
    /// An http(s) or app-scheme URL's origin, a file: URL naming a folder, or an absolute folder
    /// path. Other text is ignored; answers whether it was taken.
    bool add(const std::string& urlOrFolder);
    /// Documents in this folder or below it (the folder as written and its real path).
    void addFolder(const std::string& folder);
    /// Where a document comes from: its http(s) origin, or the folder of a file given as a
    /// file: URL or an absolute path (a folder names itself). Other text is ignored.
    void addDocument(const std::string& location);

    bool allowsEverything() const { return everything_; }
    /// Whether a document at `url` is the application's: its web origin is listed, or it is a
    /// file in a listed folder. URLs without an origin of their own ("about:blank",
    /// "about:srcdoc", "data:", "blob:" of a foreign page, ...) are not: a frame that inherits
    /// its origin is judged by the document it inherits from.
    bool allows(const std::string& url) const;

    /// The rule as text entries ("*", "origin:URL", "folder:PATH"), and back.
    std::vector<std::string> entries() const;
    static AppOrigins fromEntries(const std::vector<std::string>& entries);

  private:
    bool everything_ = false;
    std::vector<std::string> origins_;
    std::vector<std::string> folders_;  // each ends with "/"
};

/// Whether a URL names a document that takes its origin from the one that made it
/// ("", "about:blank", "about:srcdoc").
bool inheritsOrigin(const std::string& url);

}  // namespace oriole
