// The well-known directories and names of the user and of the application. Each getter that
// has an environment variable (DODIVODIZUDOV_MAIN_APP_...) sets it every time it runs, so
// reading a directory is also how the process environment gets filled.
#pragma once

#include <optional>
#include <string>

namespace oriole {

class AppIdentity;
class Bundle;

class UserDirectories {
  public:
    /// `webUIDir` is the custom public folder the application chose (none: the bundle's
    /// `public` folder), read at every query. All three must outlive the service.
    UserDirectories(const Bundle& bundle, const AppIdentity& identity,
                    const std::optional<std::string>& webUIDir);

    // The bundle.
    std::string bundleDir() const;
    std::string resourcesDir() const;
    std::string pluginsDir() const;
    /// The custom public folder when it exists ("" when it is gone), else the bundle's.
    std::string webUIDir() const;

    // The user's folders (XDG ones where the desktop has them).
    std::string homeDir() const;
    /// $HOME/Documents; exports the desktop's documents folder.
    std::string documentsDir() const;
    /// $HOME/Library; exports $XDG_DATA_HOME.
    std::string libraryDir() const;
    /// Ends with "/".
    std::string tempDir() const;
    std::string cacheDir() const;
    std::string applicationsDir() const;
    std::string desktopDir() const;
    std::string downloadDir() const;
    /// The desktop's Videos folder.
    std::string moviesDir() const;
    std::string musicDir() const;
    std::string picturesDir() const;

    // Names.
    std::string applicationName() const;
    std::string userName() const;
    /// The login name when the system knows no full name.
    std::string userFullName() const;

    // "<login home>/<folder>", the login's home from the password database (never a sandbox
    // container).
    std::string localDocumentsDir() const;
    std::string localMoviesDir() const;
    std::string localMusicDir() const;
    std::string localPicturesDir() const;
    std::string localDownloadDir() const;
    std::string localDesktopDir() const;
    std::string localLibraryDir() const;

    // The application's own folder inside each local folder, its name made one safe path
    // component.
    std::string appWriteableDocumentDir() const;
    std::string appWriteableDownloadDir() const;
    std::string appWriteableMoviesDir() const;
    std::string appWriteableMusicDir() const;
    std::string appWriteablePicturesDir() const;

    /// $XDG_DATA_HOME/<app name>; in Flatpak ~/.var/app/<bundle id>. Not exported.
    std::string appDataHomeDir() const;

  private:
    const Bundle& bundle_;
    const AppIdentity& identity_;
    const std::optional<std::string>& webUIDir_;
};

}  // namespace oriole
