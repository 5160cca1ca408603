// Descriptions of file-system items: the attribute record, and images as PNG files.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace oriole {

/// Draws the desktop's icon for a path into a PNG file of the given size.
using IconRenderer =
    std::function<bool(const std::string& path, const std::string& pngOut, int size)>;
/// Converts an image file of any format the desktop reads into a PNG file.
using ImageConverter = std::function<bool(const std::string& image, const std::string& pngOut)>;

namespace files {

/// The item's attributes (not following a final link) as JSON text (NSFileType, NSFileSize,
/// ...); with a name that is not UTF-8, the text with the bad bytes replaced. nullopt when
/// nothing is at the path.
std::optional<std::string> itemAttributesJSON(const std::string& path);

/// Writes the image at `imagePath` (a regular file) as a PNG at `outPath`: a PNG is copied as
/// it is, written atomically; any other format goes through `convert`. Whether a file is at
/// `outPath` afterwards (for a copied PNG: whether it was written).
bool copyAsPng(const std::string& imagePath, const std::string& outPath,
               const ImageConverter& convert);

}  // namespace files
}  // namespace oriole
