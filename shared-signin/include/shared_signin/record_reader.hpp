// Reading the stored text of a shared record.
#pragma once

#include <optional>
#include <string_view>

#include "shared_signin/record.hpp"

namespace shared_signin {

// The record stored as `text`, or none when the text is unusable: not strict
// JSON of the object or array form, a member of the wrong kind or range, a
// known member twice, nesting deeper than 128, anything after the value but
// white space, or a record that is not valid.
std::optional<SharedRecord> read_shared_record(std::string_view text);

}  // namespace shared_signin
