// A page API message ({t, c, a}) read in one go: a helper in the message's
// own context (the UI process's, where no page runs) checks that everything
// in it is plain data that JSON carries exactly, and gives it as one JSON
// text, which is read straight into an ArgValue tree. Messages it cannot
// vouch for (byte bodies, long strings, lone surrogates, undefined members,
// -0, non-finite numbers, anything but plain objects and arrays, deep
// nesting) are left to the member-by-member reading, which gives the same
// values. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "args.hpp"

typedef struct _JSCValue JSCValue;

namespace wvl::detail {

struct PlainMessage {
    std::string token;  // t
    std::string name;   // c
    ArgValue args;      // a; an empty object when absent or null
};

std::optional<PlainMessage> read_plain_message(JSCValue* message);

// The ArgValue tree of a JSON text (member order kept; numbers as double).
// None when the text is not JSON.
std::optional<ArgValue> arg_from_json_text(std::string_view text);

}  // namespace wvl::detail
