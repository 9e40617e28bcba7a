// The "image" service: pages make images (for menu icons, for example) and
// read them back. Images are resources: the answer of a constructor is the
// rid, and "plugin:resources|close" drops the image.
//
// Bytes come as a Uint8Array or an array of byte values (a bare ArrayBuffer
// arrives empty through the message transport).
//   new        {rgba, width, height} -> rid   straight RGBA, width * height * 4 bytes
//   from_bytes {bytes}               -> rid   a PNG or JPEG file's contents
//   from_path  {path}                -> rid   a PNG or JPEG file
//   rgba       {rid}                 -> [byte, ...]
//   size       {rid}                 -> {width, height}
#include "app_state.hpp"
#include "image_resource.hpp"
#include "service_args.hpp"
#include "services.hpp"

namespace wvl::detail {

namespace {

void hold(ServiceCall& c, ImageResult<std::shared_ptr<Image>> image) {
    if (!image) return c.call.reject(image.error());
    c.call.resolve(resources_of(c.app).add(std::move(*image)));
}

ArgResult<std::shared_ptr<Image>> image_arg(ServiceCall& c) {
    auto rid = read_u64(c.args, c.command, "rid");
    if (!rid) return base::err(std::move(rid.error()));
    return resources_of(c.app).get_as<Image>(*rid, "an image");
}

void new_image(ServiceCall& c) {
    auto rgba = read_bytes(c.args, c.command, "rgba");
    if (!rgba) return c.call.reject(rgba.error());
    auto width = read_u64(c.args, c.command, "width");
    if (!width) return c.call.reject(width.error());
    auto height = read_u64(c.args, c.command, "height");
    if (!height) return c.call.reject(height.error());
    hold(c, image_from_rgba(std::move(*rgba), *width, *height));
}

void from_bytes(ServiceCall& c) {
    auto bytes = read_bytes(c.args, c.command, "bytes");
    if (!bytes) return c.call.reject(bytes.error());
    hold(c, image_from_encoded(*bytes));
}

void from_path(ServiceCall& c) {
    auto path = read_string(c.args, c.command, "path");
    if (!path) return c.call.reject(path.error());
    hold(c, image_from_file(std::string(*path)));
}

void rgba(ServiceCall& c) {
    auto image = image_arg(c);
    if (!image) return c.call.reject(image.error());
    const std::string& data = (*image)->rgba;
    c.call.resolve(std::vector<std::uint8_t>(data.begin(), data.end()));
}

void size(ServiceCall& c) {
    auto image = image_arg(c);
    if (!image) return c.call.reject(image.error());
    c.call.resolve({{"width", (*image)->width}, {"height", (*image)->height}});
}

}  // namespace

Service image_service() {
    return {"image",
            {{"new", new_image}, {"from_bytes", from_bytes}, {"from_path", from_path}, {"rgba", rgba}, {"size", size}}};
}

}  // namespace wvl::detail
