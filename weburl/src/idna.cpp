/*
 * Converts a domain to its ASCII form in one of two ways. ASCII text without an "xn--" label is
 * only lower-cased, and other text goes through ICU's UTS #46 conversion, whose findings are
 * filtered before the result is accepted. The ICU object is opened on first use and shared by
 * later calls. Both ways refuse an empty result with the same error.
 */
#include "idna.hpp"

#include <unicode/uidna.h>

#include <cstdint>
#include <memory>

namespace weburl::detail {
namespace {

constexpr const char* kBadIdna = "invalid international domain name";

// Findings that do not make a host invalid on the web: hyphens anywhere in a
// label, and the DNS lengths (an empty label included).
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                         UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                         UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

struct IdnaClose {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// Opened once; ICU's UTS #46 object is immutable, so every thread may use it.
const UIDNA* uts46() {
    // A local static is initialised once even when threads race for it. A failed opening is kept
    // as null, so later conversions fail too and do not try again.
    static const std::unique_ptr<UIDNA, IdnaClose> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* opened =
            uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
        if (U_FAILURE(status)) {
            if (opened) uidna_close(opened);
            opened = nullptr;
        }
        return std::unique_ptr<UIDNA, IdnaClose>(opened);
    }();
    return idna.get();
}

bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Accepts either letter case because it runs before any lower-casing.
bool starts_with_xn(std::string_view label) {
    return label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') && (label[1] == 'n' || label[1] == 'N') &&
           label[2] == '-' && label[3] == '-';
}

bool has_xn_label(std::string_view domain) {
    for (std::size_t start = 0;;) {
        const std::size_t dot = domain.find('.', start);
        if (starts_with_xn(domain.substr(start, dot == std::string_view::npos ? dot : dot - start))) return true;
        if (dot == std::string_view::npos) return false;
        start = dot + 1;
    }
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

base::Result<std::string, std::string> uts46_to_ascii(std::string_view domain) {
    const UIDNA* idna = uts46();
    if (!idna || domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) return base::err(std::string(kBadIdna));
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length =
            uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                   static_cast<int32_t>(out.size()), &info, &status);
        // On overflow ICU returns the length it needs, so the second attempt gets a buffer of that
        // size.
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0 && length > 0) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        // `status` tells whether the call worked; problems of the domain itself are in
        // info.errors. The length check refuses text that maps to nothing, such as a lone soft
        // hyphen.
        if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0 || length <= 0)
            return base::err(std::string(kBadIdna));
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return base::err(std::string(kBadIdna));
}

}  // namespace

base::Result<std::string, std::string> domain_to_ascii(std::string_view domain) {
    if (is_ascii(domain) && !has_xn_label(domain)) {
        if (domain.empty()) return base::err(std::string(kBadIdna));
        return ascii_lower(domain);
    }
    return uts46_to_ascii(domain);
}

}  // namespace weburl::detail
