// The user's languages: the preferred ones, and this application's own choice, kept in its
// defaults store.
#pragma once

#include <string>
#include <vector>

namespace oriole {

class DefaultsStore;

class Languages {
  public:
    /// `defaults` must outlive the service.
    explicit Languages(DefaultsStore& defaults);

    /// The preferred languages: the defaults' AppleLanguages list, else the locale's.
    std::vector<std::string> preferred() const;
    /// The first preferred language; "" when there is none.
    std::string firstPreferred() const;
    /// The preferred languages as JSON text.
    std::string preferredAsJSON() const;
    /// The application's language; the first preferred one, stored and saved, while it has
    /// none.
    std::string userLanguage();
    /// Stores and saves the application's language; whether it now reads `code`.
    bool setUserLanguage(const std::string& code);

  private:
    DefaultsStore& defaults_;
};

}  // namespace oriole
