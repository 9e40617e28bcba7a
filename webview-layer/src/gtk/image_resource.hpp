// Images that pages create and hold as resources: 8-bit straight RGBA,
// rows top to bottom, never changed once made.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/gobj.hpp"
#include "resource_table.hpp"

namespace wvl::detail {

struct Image : Resource {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string rgba;  // width * height * 4 bytes

    std::string_view kind_name() const override { return "image"; }
};

template <class T>
using ImageResult = base::Result<T, std::string>;

// Sides above this are refused, so sizes never overflow.
inline constexpr std::uint64_t kMaxImageSide = 1u << 15;

ImageResult<std::shared_ptr<Image>> image_from_rgba(std::string rgba, std::uint64_t width, std::uint64_t height);
// A PNG or JPEG file's bytes.
ImageResult<std::shared_ptr<Image>> image_from_encoded(std::string_view bytes);
ImageResult<std::shared_ptr<Image>> image_from_file(const std::string& path);

// A pixbuf of the image's pixels (a copy), for GTK widgets.
base::GRef<GdkPixbuf> image_pixbuf(const Image& image);

}  // namespace wvl::detail
