#include "image_resource.hpp"

#include <glib.h>
#include <glib/gstdio.h>

namespace wvl::detail {

namespace {

constexpr gsize kMaxFileBytes = 64u << 20;

std::string size_text(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// Only the two formats the layer promises; other decoders stay out of reach.
const char* format_of(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "png";
    if (bytes.starts_with("\xff\xd8\xff")) return "jpeg";
    return nullptr;
}

ImageResult<std::shared_ptr<Image>> from_pixbuf(GdkPixbuf* source) {
    base::GRef<GdkPixbuf> pixbuf = gdk_pixbuf_get_has_alpha(source)
                                       ? base::GRef<GdkPixbuf>::retain(source)
                                       : base::GRef<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0));
    if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf.get()) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8 || gdk_pixbuf_get_n_channels(pixbuf.get()) != 4)
        return base::err(std::string("the image has an unsupported pixel format"));
    int width = gdk_pixbuf_get_width(pixbuf.get());
    int height = gdk_pixbuf_get_height(pixbuf.get());
    if (width <= 0 || height <= 0 || std::uint64_t(width) > kMaxImageSide || std::uint64_t(height) > kMaxImageSide)
        return base::err("image of unsupported size " + size_text(width, height));
    auto image = std::make_shared<Image>();
    image->width = std::uint32_t(width);
    image->height = std::uint32_t(height);
    std::size_t row = std::size_t(width) * 4;
    image->rgba.resize(row * std::size_t(height));
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
    int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    for (int y = 0; y < height; ++y)
        image->rgba.replace(std::size_t(y) * row, row, reinterpret_cast<const char*>(pixels) + std::size_t(y) * stride,
                            row);
    return image;
}

}  // namespace

ImageResult<std::shared_ptr<Image>> image_from_rgba(std::string rgba, std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide)
        return base::err("image of unsupported size " + size_text(width, height));
    std::uint64_t want = width * height * 4;
    if (rgba.size() != want)
        return base::err("the RGBA data holds " + std::to_string(rgba.size()) + " bytes, but " +
                         size_text(width, height) + " pixels need " + std::to_string(want));
    auto image = std::make_shared<Image>();
    image->width = std::uint32_t(width);
    image->height = std::uint32_t(height);
    image->rgba = std::move(rgba);
    return image;
}

ImageResult<std::shared_ptr<Image>> image_from_encoded(std::string_view bytes) {
    const char* format = format_of(bytes);
    if (!format) return base::err(std::string("unsupported image format (PNG or JPEG expected)"));
    GError* raw = nullptr;
    auto loader = base::GRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type(format, &raw));
    base::GErr error(raw);
    if (!loader) return base::err("no " + std::string(format) + " decoder: " + (error ? error->message : "unknown"));
    bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &raw);
    base::GErr write_error(raw);
    raw = nullptr;
    // Closed in any case, so the loader ends cleanly.
    bool closed = gdk_pixbuf_loader_close(loader.get(), &raw);
    base::GErr close_error(raw);
    if (!written || !closed) {
        const GError* e = write_error ? write_error.get() : close_error.get();
        return base::err("the image could not be decoded: " + std::string(e ? e->message : "unknown error"));
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
    if (!pixbuf) return base::err(std::string("the image could not be decoded"));
    return from_pixbuf(pixbuf);
}

ImageResult<std::shared_ptr<Image>> image_from_file(const std::string& path) {
    GStatBuf st;
    if (g_stat(path.c_str(), &st) == 0 && st.st_size > goffset(kMaxFileBytes))
        return base::err("`" + path + "` is too large for an image");
    GError* raw = nullptr;
    gchar* contents = nullptr;
    gsize length = 0;
    bool ok = g_file_get_contents(path.c_str(), &contents, &length, &raw);
    base::GStr owned(contents);
    base::GErr error(raw);
    if (!ok) return base::err("cannot read `" + path + "`: " + (error ? error->message : "unknown error"));
    return image_from_encoded(std::string_view(owned.get(), length));
}

base::GRef<GdkPixbuf> image_pixbuf(const Image& image) {
    g_autoptr(GBytes) bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    return base::GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(image.width), int(image.height), int(image.width) * 4));
}

}  // namespace wvl::detail
