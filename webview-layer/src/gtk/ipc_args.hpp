// Command arguments from the page: the JavaScriptCore value WebKit hands
// over becomes an ArgValue tree, read once on the main thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "args.hpp"
#include "base/gobj.hpp"
#include "wvl/error.hpp"

typedef struct _JSCValue JSCValue;

namespace wvl::detail {

// Strings are taken whole (long base64 text through the engine's decoder, see
// long_base64_bytes; anything else as the engine's UTF-8), numbers as double,
// arrays and objects member by member, ArrayBuffers and typed arrays as Bytes.
// With `keep_decoded`, the members of an object argument that are long
// canonical base64 text keep the engine's decoded bytes instead
// (ArgValue::text_is_decoded), for a reader that wants the bytes.
Result<ArgValue> arg_from_js(JSCValue* value, bool keep_decoded = false);

// Makes the text of the object's members that hold decoded bytes.
void make_member_texts(ArgValue& object);

// A JavaScript string's text as UTF-8, whole: a NUL stays, and a lone
// surrogate reads as U+FFFD (so it never ends the text early). None for a
// value that is not a string. Main thread.
std::optional<std::string> exact_string(JSCValue* value);

// The JSON form, as JSON.stringify gives it: undefined members are left
// out, undefined items and non-finite numbers become null, Bytes become an
// array of byte values.
nlohmann::json arg_to_json(const ArgValue& value);

// Bytes the engine holds: valid while `owner` is held and no script runs in
// its context.
struct EngineBytes {
    base::GRef<JSCValue> owner;
    std::string_view bytes;
};

// For a long JavaScript string that is canonical base64 text (only the 64
// letters, whole groups of four, '=' only as padding, zero bits beyond the
// last byte): its decoded bytes. None for anything else. Main thread.
std::optional<EngineBytes> long_base64_bytes(JSCValue* string);

// The canonical base64 text of `n` bytes, into `out`.
void encode_base64_canonical(const unsigned char* in, std::size_t n, std::string& out);

}  // namespace wvl::detail
