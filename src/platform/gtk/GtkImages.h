// Image encoding on GdkPixbuf (PNG, TIFF, JPEG, BMP), giflib (GIF), OpenJPEG (JPEG 2000) and
// cairo (PDF, EPS).
#pragma once

#include "platform/Desktop.h"

namespace oriole::gtk {

class GtkImages final : public platform::Images {
  public:
    std::optional<std::string> encodeImage(std::string_view imageBytes,
                                           ImageFormat format) override;
    std::optional<platform::Size> imageSize(std::string_view imageBytes) override;
};

}  // namespace oriole::gtk
