// Domain to ASCII for the host parser (internal to the parser).
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace weburl::detail {

// The ASCII form of a domain that has been percent-decoded and is valid
// UTF-8, as browsers compute it: ASCII without any "xn--" label is
// lower-cased as it is; anything else goes through UTS #46 processing
// (nontransitional, with the bidi and joiner checks, without the hyphen and
// DNS length rules and with the non-STD3 ASCII characters kept), under which
// every "xn--" label must decode to a valid label. The error is
// "invalid international domain name".
base::Result<std::string, std::string> domain_to_ascii(std::string_view domain);

}  // namespace weburl::detail
