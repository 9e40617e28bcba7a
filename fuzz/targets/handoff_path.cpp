// The hand-off address: next_path_of on the start address in use, and
// percent_encode_component on the ticket and the path.
//
// Properties:
// - next_path_of always begins with exactly one "/" (never "//", never
//   empty), and for UTF-8 input it is what the path rule gives, computed here
//   step by step;
// - percent_encode_component leaves only unreserved characters and "%XX"
//   (upper-case hex), encodes every other byte, and decodes back to its input;
// - handoff_url is the API origin, "/api/sso/session?ticket=", the encoded
//   ticket, "&next=" and the encoded path, and the URL parser reads that query
//   back unchanged.
#include "build_settings.hpp"
#include "fuzz_check.hpp"
#include "shared_signin/url.hpp"
#include "weburl/url.hpp"

namespace {

std::string reference_next_path(std::string_view address) {
    std::string_view s = fuzz::trim_space(address);
    if (auto at = s.find("://"); at != std::string_view::npos) s = s.substr(at + 3);
    const auto start = s.find_first_of("/?#");
    if (start == std::string_view::npos) return "/";
    std::string kept = s[start] == '/' ? std::string(s.substr(start)) : "/" + std::string(s.substr(start));
    while (kept.size() > 1 && kept[0] == '/' && kept[1] == '/') kept.erase(0, 1);
    return kept;
}

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower case is not what the encoder writes
}

void check_encoded(std::string_view in, const std::string& enc) {
    std::string decoded;
    std::size_t plain = 0;
    for (std::size_t i = 0; i < enc.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(enc[i]);
        if (c == '%') {
            FUZZ_CHECK(i + 2 < enc.size(), "cut escape in " + fuzz::show(enc));
            const int hi = hex_value(enc[i + 1]), lo = hex_value(enc[i + 2]);
            FUZZ_CHECK(hi >= 0 && lo >= 0, "bad escape in " + fuzz::show(enc));
            const unsigned char byte = static_cast<unsigned char>(hi * 16 + lo);
            FUZZ_CHECK(!unreserved(byte), "needless escape of " + fuzz::show(std::string(1, char(byte))));
            decoded += static_cast<char>(byte);
            i += 2;
        } else {
            FUZZ_CHECK(unreserved(c), "raw byte in " + fuzz::show(enc));
            decoded += static_cast<char>(c);
            ++plain;
        }
    }
    FUZZ_CHECK(decoded == in, fuzz::show(in) + " encoded to " + fuzz::show(enc));
    FUZZ_CHECK(enc.size() == plain + 3 * (in.size() - plain), fuzz::show(enc));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);

    const std::string path = shared_signin::next_path_of(text);
    FUZZ_CHECK(!path.empty() && path[0] == '/', fuzz::show(text) + " -> " + fuzz::show(path));
    FUZZ_CHECK(path.size() == 1 || path[1] != '/', fuzz::show(text) + " -> " + fuzz::show(path));
    if (fuzz::valid_utf8(text)) {
        const std::string want = reference_next_path(text);
        FUZZ_CHECK(path == want, fuzz::show(text) + " -> " + fuzz::show(path) + ", want " + fuzz::show(want));
    }

    const std::string enc = shared_signin::percent_encode_component(text);
    check_encoded(text, enc);

    // Ticket and next path: the input cut at its first NUL (or in the middle).
    std::size_t cut = text.find('\0');
    if (cut == std::string_view::npos) cut = size / 2;
    const std::string_view ticket = text.substr(0, cut), next = text.substr(std::min(cut + 1, size));
    const std::string url = shared_signin::handoff_url(ticket, next);
    const std::string query =
        "ticket=" + shared_signin::percent_encode_component(ticket) + "&next=" + shared_signin::percent_encode_component(next);
    FUZZ_CHECK(url == std::string(settings::api_origin) + "/api/sso/session?" + query, fuzz::show(url));
    // The parser cross-check costs more than all the rest; one input in four.
    if (size % 4 == 0) {
        const auto parsed = weburl::parse(url);
        FUZZ_CHECK(parsed, "the hand-off address does not parse: " + fuzz::show(url));
        FUZZ_CHECK(parsed->path == "/api/sso/session" && parsed->query == query && !parsed->fragment,
                   fuzz::show(parsed->href()));
    }
    return 0;
}
