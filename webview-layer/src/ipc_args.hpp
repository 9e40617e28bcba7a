// Command arguments from the page: the JavaScriptCore value WebKit hands
// over becomes an ArgValue tree, read once on the main thread.
#pragma once

#include <nlohmann/json.hpp>

#include "args.hpp"
#include "wvl/error.hpp"

typedef struct _JSCValue JSCValue;

namespace wvl::detail {

// Strings are taken whole (one copy out of the engine), numbers as double,
// arrays and objects member by member, ArrayBuffers and typed arrays as Bytes.
Result<ArgValue> arg_from_js(JSCValue* value);

// The JSON form, as JSON.stringify gives it: undefined members are left
// out, undefined items and non-finite numbers become null, Bytes become an
// array of byte values.
nlohmann::json arg_to_json(const ArgValue& value);

}  // namespace wvl::detail
