/*
 * Re-encodes image bytes into another format, or reports their pixel size. encodeImage decodes the
 * bytes once through a GdkPixbuf loader, turned upright by their orientation tag, then passes the
 * pixbuf to one encoder chosen by the requested format. PNG, TIFF, JPEG and BMP use GdkPixbuf's
 * own savers. GIF is quantized with giflib and written through a callback into a string. JPEG 2000
 * is built as an OpenJPEG image and written into a seekable in-memory stream, and PDF and EPS are
 * one-page cairo documents painted with the pixbuf. Library handles sit in unique_ptrs with the
 * deleters below, so every early return releases them.
 */
#include "platform/gtk/GtkImages.h"

#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gif_lib.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace oriole::gtk {
namespace {

// Deleters that let unique_ptr release the cairo, OpenJPEG and giflib objects on every return
// path, including the early nullopt returns in the encoders.
struct CairoSurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct OpjCodecDeleter {
    void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct OpjStreamDeleter {
    void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct OpjImageDeleter {
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
struct GifMapDeleter {
    void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};

// The image the bytes hold, in any format GdkPixbuf reads; the loader is always closed.
GObjectPtr<GdkPixbuf> loadImage(std::string_view bytes) {
    // Empty input yields no image without creating a loader.
    if (bytes.empty()) return {};
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    // The write error is not kept. The loader is still closed below in either case, and a failed
    // write or a failed close both yield no image.
    const bool wrote = gdk_pixbuf_loader_write(
        loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    GErrorPtr closeError;
    const bool closed = gdk_pixbuf_loader_close(loader.get(), GErrorOut(closeError));
    if (!wrote || !closed) return {};
    // The loader's pixbuf is borrowed, not owned, so it is not wrapped directly. The reference the
    // pointer takes comes from the orientation call.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!pixbuf) return {};
    // Turned upright as its orientation tag asks; a new reference either way.
    return GObjectPtr<GdkPixbuf>(gdk_pixbuf_apply_embedded_orientation(pixbuf));
}

// Encodes with the GdkPixbuf saver named by type. The saver allocates the buffer, the guard frees
// it after its bytes are copied into the string, and a failure is logged with the library's
// message when there is one.
std::optional<std::string> savedWithPixbuf(GdkPixbuf* pixbuf, const char* type) {
    gchar* buffer = nullptr;
    gsize size = 0;
    GErrorPtr error;
    if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, GErrorOut(error), nullptr)) {
        log::info("cannot encode an image as {}: {}", type, error ? error->message : "unknown");
        return std::nullopt;
    }
    std::unique_ptr<gchar, GFreeDeleter> owned(buffer);
    return std::string(buffer, size);
}

// One pixel's channels, whatever the pixbuf's layout.
struct Pixels {
    // A read-only view of the pixbuf's bytes, with the layout figures needed to find any pixel.
    explicit Pixels(GdkPixbuf* pixbuf)
        : width(gdk_pixbuf_get_width(pixbuf)),
          height(gdk_pixbuf_get_height(pixbuf)),
          channels(gdk_pixbuf_get_n_channels(pixbuf)),
          stride(gdk_pixbuf_get_rowstride(pixbuf)),
          alpha(gdk_pixbuf_get_has_alpha(pixbuf)),
          data(gdk_pixbuf_read_pixels(pixbuf)) {}
    // Rows are stride bytes apart, which may be more than width * channels, and the sum is done in
    // size_t. For example, x 2, y 3, stride 400 and 4 channels give offset 3*400 + 2*4 = 1208.
    const guint8* at(int x, int y) const {
        return data + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * channels;
    }
    int width, height, channels, stride;
    bool alpha;
    const guint8* data;
};

// ---- GIF ----------------------------------------------------------------------------------

int appendGifBytes(GifFileType* gif, const GifByteType* bytes, int length) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), length);
    return length;
}

// 255 colours chosen for the image and, when it has transparent pixels, index 255 for them.
std::optional<std::string> encodeGif(GdkPixbuf* pixbuf) {
    const Pixels px(pixbuf);
    const std::size_t count = static_cast<std::size_t>(px.width) * px.height;
    // The quantizer takes separate colour planes, so the pixels are copied into per-channel
    // buffers, row-major with no row padding.
    std::vector<GifByteType> red(count), green(count), blue(count), indices(count);
    bool transparent = false;
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x) {
            const guint8* p = px.at(x, y);
            const std::size_t i = static_cast<std::size_t>(y) * px.width + x;
            red[i] = p[0], green[i] = p[1], blue[i] = p[2];
            // Alpha below 128 counts as transparent. Only the flag is gathered here, because the
            // indices only exist after quantization.
            if (px.alpha && p[3] < 128) transparent = true;
        }
    std::vector<GifColorType> palette(256);
    // Asking for 255 colours keeps index 255 free to mark transparent pixels.
    int colours = 255;
    if (GifQuantizeBuffer(px.width, px.height, &colours, red.data(), green.data(), blue.data(),
                          indices.data(), palette.data()) != GIF_OK)
        return std::nullopt;
    // A second pass overwrites the quantized index of each transparent pixel with 255, the slot
    // the control block names below.
    if (transparent)
        for (int y = 0; y < px.height; ++y)
            for (int x = 0; x < px.width; ++x)
                if (px.at(x, y)[3] < 128) indices[static_cast<std::size_t>(y) * px.width + x] = 255;
    // GIF colour tables come in power-of-two sizes, so the whole 256-entry palette is passed.
    // Entries the quantizer left unused stay zeroed from the vector's construction.
    std::unique_ptr<ColorMapObject, GifMapDeleter> map(GifMakeMapObject(256, palette.data()));
    if (!map) return std::nullopt;

    std::string out;
    int error = 0;
    // Output goes through appendGifBytes into out, which outlives the handle because the handle is
    // closed before returning.
    GifFileType* gif = EGifOpen(&out, appendGifBytes, &error);
    if (!gif) return std::nullopt;
    // Selects GIF89a, the version that carries the graphics control extension written below.
    EGifSetGifVersion(gif, true);
    // 8 bits of colour resolution, background colour index 0, and the 256-entry map as the global
    // colour table.
    bool ok = EGifPutScreenDesc(gif, px.width, px.height, 8, 0, map.get()) == GIF_OK;
    if (ok && transparent) {
        // The control block names index 255 as transparent. giflib turns it into a 4-byte
        // extension, which is why the buffer is 4 bytes.
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.TransparentColor = 255;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) ==
             GIF_OK;
    }
    // Once one step fails, ok skips the rest, but the file is still closed below so the handle is
    // released.
    ok = ok && EGifPutImageDesc(gif, 0, 0, px.width, px.height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < px.height; ++y)
        ok = EGifPutLine(gif, indices.data() + static_cast<std::size_t>(y) * px.width, px.width) ==
             GIF_OK;
    const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
    if (!ok || !closed) return std::nullopt;
    return out;
}

// ---- JPEG 2000 ----------------------------------------------------------------------------

// A growing buffer OpenJPEG writes into, seeking back as the JP2 boxes need.
struct MemoryStream {
    std::string bytes;
    std::size_t position = 0;
};

// Writes at position and grows the buffer as needed. For example, position 10, size 8 and 12 bytes
// held grow the buffer to 18 and copy into bytes 10 to 17.
OPJ_SIZE_T writeStream(void* buffer, OPJ_SIZE_T size, void* user) {
    auto* stream = static_cast<MemoryStream*>(user);
    if (stream->bytes.size() < stream->position + size)
        stream->bytes.resize(stream->position + size);
    std::memcpy(stream->bytes.data() + stream->position, buffer, size);
    stream->position += size;
    return size;
}

// A relative move. A move back past the start returns -1, and a move forward past the end
// zero-fills up to the new position.
OPJ_OFF_T skipStream(OPJ_OFF_T offset, void* user) {
    auto* stream = static_cast<MemoryStream*>(user);
    if (offset < 0 && static_cast<std::size_t>(-offset) > stream->position) return -1;
    stream->position = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(stream->position) + offset);
    if (stream->bytes.size() < stream->position) stream->bytes.resize(stream->position);
    return offset;
}

// An absolute move. Negative offsets are refused, and any other offset is accepted, growing the
// buffer if needed.
OPJ_BOOL seekStream(OPJ_OFF_T offset, void* user) {
    auto* stream = static_cast<MemoryStream*>(user);
    if (offset < 0) return OPJ_FALSE;
    stream->position = static_cast<std::size_t>(offset);
    if (stream->bytes.size() < stream->position) stream->bytes.resize(stream->position);
    return OPJ_TRUE;
}

// Lossless JPEG 2000 in a JP2 file: RGB, with alpha when the image has it.
std::optional<std::string> encodeJpeg2000(GdkPixbuf* pixbuf) {
    const Pixels px(pixbuf);
    // One plane each for red, green and blue, and a fourth when the pixbuf has alpha.
    const int components = px.alpha ? 4 : 3;
    std::vector<opj_image_cmptparm_t> parameters(components);
    for (auto& p : parameters) {
        p = opj_image_cmptparm_t{};
        // Every plane is full size, with 8-bit unsigned samples.
        p.dx = p.dy = 1;
        p.w = static_cast<OPJ_UINT32>(px.width);
        p.h = static_cast<OPJ_UINT32>(px.height);
        p.prec = 8;
        p.sgnd = 0;
    }
    std::unique_ptr<opj_image_t, OpjImageDeleter> image(
        opj_image_create(components, parameters.data(), OPJ_CLRSPC_SRGB));
    if (!image) return std::nullopt;
    image->x0 = image->y0 = 0;
    image->x1 = static_cast<OPJ_UINT32>(px.width);
    image->y1 = static_cast<OPJ_UINT32>(px.height);
    // Marking the fourth component as alpha makes the file record it as opacity, not as a colour
    // channel.
    if (px.alpha) image->comps[3].alpha = 1;
    // Interleaved pixbuf bytes become planar: sample c of pixel (x, y) goes to plane c at index y
    // * width + x.
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x) {
            const guint8* p = px.at(x, y);
            const std::size_t i = static_cast<std::size_t>(y) * px.width + x;
            for (int c = 0; c < components; ++c) image->comps[c].data[i] = p[c];
        }

    opj_cparameters_t settings;
    opj_set_default_encoder_parameters(&settings);
    // A single quality layer with rate 0 sets no compression target. This is the setting the
    // lossless output above relies on.
    settings.tcp_numlayers = 1;
    settings.tcp_rates[0] = 0;
    settings.cp_disto_alloc = 1;
    // Turns on the multi-component colour transform over the first three (RGB) components.
    settings.tcp_mct = components >= 3 ? 1 : 0;
    // Each resolution level halves the image; the smallest must keep a pixel.
    const int shorter = std::min(px.width, px.height);
    // For example, a default of 6 levels with a shorter side of 20: 1 << 5 = 32 > 20 lowers it to
    // 5, then 16 <= 20 stops. The smallest level is 20 / 16, about one pixel.
    while (settings.numresolution > 1 && (1 << (settings.numresolution - 1)) > shorter)
        --settings.numresolution;

    std::unique_ptr<opj_codec_t, OpjCodecDeleter> codec(opj_create_compress(OPJ_CODEC_JP2));
    if (!codec || !opj_setup_encoder(codec.get(), &settings, image.get())) return std::nullopt;
    MemoryStream memory;
    std::unique_ptr<opj_stream_t, OpjStreamDeleter> stream(
        opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!stream) return std::nullopt;
    // No free function is given, because memory is a local that outlives the stream.
    opj_stream_set_user_data(stream.get(), &memory, nullptr);
    opj_stream_set_write_function(stream.get(), writeStream);
    opj_stream_set_skip_function(stream.get(), skipStream);
    opj_stream_set_seek_function(stream.get(), seekStream);
    const bool ok = opj_start_compress(codec.get(), image.get(), stream.get()) &&
                    opj_encode(codec.get(), stream.get()) &&
                    opj_end_compress(codec.get(), stream.get());
    if (!ok) return std::nullopt;
    // The stream is released before memory.bytes is moved out, so no live stream still points at
    // the emptied buffer.
    stream.reset();
    return std::move(memory.bytes);
}

// ---- PDF and EPS --------------------------------------------------------------------------

cairo_status_t appendCairoBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// A one-page document the image's size (one point a pixel) that draws the image.
std::optional<std::string> encodeDocument(GdkPixbuf* pixbuf, bool eps) {
    const double width = gdk_pixbuf_get_width(pixbuf);
    const double height = gdk_pixbuf_get_height(pixbuf);
    std::string out;
    // The surface writes through appendCairoBytes into out. out is declared first, so the surface
    // is destroyed before it.
    std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter> surface(
        eps ? cairo_ps_surface_create_for_stream(appendCairoBytes, &out, width, height)
            : cairo_pdf_surface_create_for_stream(appendCairoBytes, &out, width, height));
    // A failed creation is reported through the surface's status, not by a null pointer.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    // EPS mode must be set before anything is drawn.
    if (eps) cairo_ps_surface_set_eps(surface.get(), TRUE);
    {
        std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
        gdk_cairo_set_source_pixbuf(cr.get(), pixbuf, 0, 0);
        cairo_paint(cr.get());
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    }
    // Finishing flushes the remaining output into out. Write errors show up in the status only
    // after this, which is why it is checked again.
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    return out;
}

}  // namespace

// Each format decodes the input afresh. The final return covers a format value outside the named
// cases.
std::optional<std::string> GtkImages::encodeImage(std::string_view imageBytes, ImageFormat format) {
    const GObjectPtr<GdkPixbuf> pixbuf = loadImage(imageBytes);
    if (!pixbuf) return std::nullopt;
    switch (format) {
        case ImageFormat::Png:
            return savedWithPixbuf(pixbuf.get(), "png");
        case ImageFormat::Tiff:
            return savedWithPixbuf(pixbuf.get(), "tiff");
        case ImageFormat::Jpeg:
            return savedWithPixbuf(pixbuf.get(), "jpeg");
        case ImageFormat::Bmp:
            return savedWithPixbuf(pixbuf.get(), "bmp");
        case ImageFormat::Gif:
            return encodeGif(pixbuf.get());
        case ImageFormat::Jpeg2000:
            return encodeJpeg2000(pixbuf.get());
        case ImageFormat::Pdf:
            return encodeDocument(pixbuf.get(), false);
        case ImageFormat::Eps:
            return encodeDocument(pixbuf.get(), true);
    }
    return std::nullopt;
}

// Decodes the whole image to learn its size. The size is taken after orientation, so a photo
// tagged as rotated a quarter turn reports width and height swapped.
std::optional<platform::Size> GtkImages::imageSize(std::string_view imageBytes) {
    const GObjectPtr<GdkPixbuf> pixbuf = loadImage(imageBytes);
    if (!pixbuf) return std::nullopt;
    return platform::Size{static_cast<double>(gdk_pixbuf_get_width(pixbuf.get())),
                          static_cast<double>(gdk_pixbuf_get_height(pixbuf.get()))};
}

}  // namespace oriole::gtk
