#include "page_api.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <random>

#include <nlohmann/json.hpp>

#include "wvl/context.hpp"

namespace embedded {
extern const std::string_view wvl_page_api_js;
}

namespace wvl {

std::string_view page_api_script() { return embedded::wvl_page_api_js; }

namespace detail {

namespace {

std::string make_key() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;
        }
    }
    if (got < bytes.size()) {
        // Without getrandom (very old kernels) the system's random device serves.
        std::random_device dev;
        for (auto& b : bytes) b = static_cast<std::uint8_t>(dev());
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(32);
    for (auto b : bytes) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

}  // namespace

const std::string& ipc_key() {
    static const std::string key = make_key();
    return key;
}

std::string page_api_injection() {
    std::string_view script = page_api_script();
    // The script is one function expression; a trailing ';' would end it early.
    auto last = script.find_last_not_of(" \t\r\n;");
    if (last == std::string_view::npos) return {};
    script = script.substr(0, last + 1);
    std::string out;
    out.reserve(script.size() + 64);
    out += "(";
    out += script;
    out += "\n)(";
    out += nlohmann::json(ipc_key()).dump();
    out += ",";
    out += nlohmann::json(std::string(kIpcHandler)).dump();
    out += ");";
    return out;
}

}  // namespace detail
}  // namespace wvl
