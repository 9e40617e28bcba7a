#include "commands/panel_windows.hpp"

#include <errno.h>
#include <limits.h>
#include <unistd.h>

#include "base/text.hpp"
#include "common/child_process.hpp"
#include "common/init_script.hpp"
#include "common/start_address.hpp"

namespace quennet {

namespace {

constexpr std::size_t kMaxLabelChars = 48;

struct AddressTexts {
    const char* no_panel;
    const char* bad_address;
    const char* foreign_host;
};
constexpr AddressTexts kOpenWindowTexts{"pelko_open_window: no panel address", "pelko_open_window: bad address",
                                         "pelko_open_window: foreign host refused"};
constexpr AddressTexts kAppWindowTexts{"pelko_open_app_window: no panel address", "bad address",
                                        "foreign host refused"};

struct CheckedAddress {
    weburl::Url panel;
    weburl::Url url;
};

// Only https pages on the panel's own host; port, path, query and fragment
// are free.
base::Result<CheckedAddress, std::string> check_address(std::string_view url, const AddressTexts& texts) {
    auto panel = weburl::parse(quennet::panel_start_url());
    if (!panel) return base::err(std::string(texts.no_panel));
    auto parsed = weburl::parse(url);
    if (!parsed) return base::err(std::string(texts.bad_address));
    if (!quennet::on_panel_host(*parsed, *panel)) return base::err(std::string(texts.foreign_host));
    return CheckedAddress{std::move(*panel), std::move(*parsed)};
}

bool label_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Brings an open window forward; both requests are best effort.
void bring_forward(const wvl::Window& window) {
    (void)window.show();
    (void)window.set_focus();
}

}  // namespace

std::string panel_window_label(const std::optional<std::string>& label) {
    std::string out;
    if (label) {
        for (char c : *label) {
            if (!label_char(static_cast<unsigned char>(c))) continue;
            out.push_back(c);
            if (out.size() == kMaxLabelChars) break;
        }
    }
    if (out.empty()) out = kDefaultPanelLabel;
    return out;
}

InnerSize panel_window_size(std::optional<double> width, std::optional<double> height) {
    return clamped_inner_size(width, height, {480, 360});
}

std::string panel_window_init_script(const weburl::Url& panel) {
    return quennet::panel_page_script(panel.href(), std::nullopt);
}

std::string window_build_error_text(const wvl::Error& error) { return error.display(); }

void pelko_open_window(wvl::CommandCall& call) {
    wvl::App app = call.app();
    auto url = call.string_arg("url");
    if (!url) return call.reject(url.error());
    auto width = call.opt_number_arg("width");
    if (!width) return call.reject(width.error());
    auto height = call.opt_number_arg("height");
    if (!height) return call.reject(height.error());
    auto label_arg = call.opt_string_arg("label");
    if (!label_arg) return call.reject(label_arg.error());
    auto title = call.opt_string_arg("title");
    if (!title) return call.reject(title.error());

    auto address = check_address(*url, kOpenWindowTexts);
    if (!address) return call.reject(address.error());

    std::string label = panel_window_label(*label_arg);
    if (auto open = app.get_window(label)) {
        bring_forward(*open);
        return call.resolve(nullptr);
    }
    InnerSize size = panel_window_size(*width, *height);
    auto built = wvl::WindowBuilder(app, label, wvl::WindowUrl::external(address->url.href()))
                     .title(title->has_value() ? **title : std::string(kDefaultWindowTitle))
                     .inner_size(size.width, size.height)
                     .focused(true)
                     .initialization_script(panel_window_init_script(address->panel))
                     .build();
    if (!built) {
        // Two calls raced to open the same new label: the later build finds the
        // label taken, and brings the window the first one opened forward.
        if (auto open = app.get_window(label)) {
            bring_forward(*open);
            return call.resolve(nullptr);
        }
        return call.reject(window_build_error_text(built.error()));
    }
    (void)built->set_focus();
    call.resolve(nullptr);
}

void pelko_open_app_window(wvl::CommandCall& call) {
    auto url = call.string_arg("url");
    if (!url) return call.reject(url.error());
    auto address = check_address(*url, kAppWindowTexts);
    if (!address) return call.reject(address.error());

    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
    if (n < 0) return call.reject(base::os_error_text(errno));
    if (static_cast<std::size_t>(n) == sizeof exe) return call.reject(base::os_error_text(ENAMETOOLONG));

    // The second instance gets the parser's normalised text, not the page's.
    auto pid = start_child({std::string(exe, static_cast<std::size_t>(n)), {address->url.href()}, false});
    if (!pid) return call.reject(pid.error());
    reap_when_done(*pid);
    call.resolve(nullptr);
}

}  // namespace quennet
