// The file formats an image can be written in, and the one an image-type name chooses.
#pragma once

#include <string>

namespace oriole {

enum class ImageFormat { Png, Gif, Tiff, Jpeg2000, Jpeg, Bmp, Pdf, Eps };

/// The format a type name chooses, matched exactly (case-sensitive): "png", "gif", "tiff" and
/// "tif", "jpeg" (JPEG 2000, not baseline JPEG), "jpg", "bmp", "pdf", "eps"; PNG for anything
/// else, the empty name included.
ImageFormat imageFormatForType(const std::string& type);

/// Whether the format is a document that draws the image rather than a bitmap.
inline bool isVectorFormat(ImageFormat format) {
    return format == ImageFormat::Pdf || format == ImageFormat::Eps;
}

}  // namespace oriole
