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
};

}  // namespace oriole::gtk
