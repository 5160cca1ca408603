/*
 * Looks a type name up in a fixed table by exact string comparison, where the first matching row
 * decides, and falls back to PNG when no row matches.
 */
#include "core/files/ImageFormat.h"

#include <array>
#include <utility>

namespace oriole {

ImageFormat imageFormatForType(const std::string& type) {
    static constexpr std::array<std::pair<const char*, ImageFormat>, 9> kTypes{{
        {"png", ImageFormat::Png},
        {"gif", ImageFormat::Gif},
        {"tiff", ImageFormat::Tiff},
        {"tif", ImageFormat::Tiff},
        {"jpeg", ImageFormat::Jpeg2000},
        {"jpg", ImageFormat::Jpeg},
        {"bmp", ImageFormat::Bmp},
        {"pdf", ImageFormat::Pdf},
        {"eps", ImageFormat::Eps},
    }};
    for (const auto& [name, format] : kTypes)
        if (type == name) return format;
    return ImageFormat::Png;
}

}  // namespace oriole
