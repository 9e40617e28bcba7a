#include "commands/window_ctl.hpp"

#include <algorithm>
#include <string_view>

namespace quennet {

InnerSize clamped_inner_size(std::optional<double> width, std::optional<double> height, InnerSize minimum) {
    double w = std::min(7680.0, std::max(minimum.width, width.value_or(1280.0)));
    double h = std::min(4320.0, std::max(minimum.height, height.value_or(800.0)));
    return {w, h};
}

InnerSize window_ctl_size(std::optional<double> width, std::optional<double> height) {
    return clamped_inner_size(width, height, {320, 240});
}

namespace {

// Answers null, or the request's failure text.
void answer(wvl::CommandCall& call, const wvl::Result<void>& r) {
    if (r) call.resolve(nullptr);
    else call.reject(r.error().display());
}

}  // namespace

void pelko_window_ctl(wvl::CommandCall& call) {
    const wvl::Window& window = call.window();
    auto op_arg = call.string_arg("op");
    if (!op_arg) return call.reject(op_arg.error());
    auto width = call.opt_number_arg("width");
    if (!width) return call.reject(width.error());
    auto height = call.opt_number_arg("height");
    if (!height) return call.reject(height.error());

    // Only the request an op is about reports its failure; the steps that
    // prepare it (leaving fullscreen, showing before focusing) are best effort.
    std::string_view op = *op_arg;
    if (op == "size") {
        InnerSize size = window_ctl_size(*width, *height);
        (void)window.set_fullscreen(false);
        (void)window.unmaximize();
        auto resized = window.set_inner_size(size.width, size.height);
        if (!resized) return answer(call, resized);
        (void)window.center();
        return call.resolve(nullptr);
    }
    if (op == "close") return answer(call, window.close());
    if (op == "front") {
        (void)window.show();
        return answer(call, window.set_focus());
    }
    if (op == "framed") return answer(call, window.set_decorations(true));
    if (op == "frameless") return answer(call, window.set_decorations(false));
    if (op == "maximize") return answer(call, window.maximize());
    if (op == "fullscreen") return answer(call, window.set_fullscreen(true));
    call.reject("pelko_window_ctl: unknown op");
}

}  // namespace quennet
