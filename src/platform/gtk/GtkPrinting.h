// Printing a page with WebKit's print operation: through the print dialog, or silently into a
// PDF file with GTK's file printer.
#pragma once

#include "platform/Desktop.h"

namespace oriole::gtk {

class GtkPrinting final : public platform::Printing {
  public:
    void printPage(platform::WebViewHost* host, std::function<void(bool printed)> done) override;
    void printPageToPdf(platform::WebViewHost* host, const std::string& path,
                        std::function<void(bool written, const std::string& error)> done) override;

  private:
    // One printing at a time: the page is rendered for it, and a second operation started
    // meanwhile leaves the page unable to run script.
    bool printing_ = false;
};

}  // namespace oriole::gtk
