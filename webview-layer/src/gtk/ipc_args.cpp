#include "ipc_args.hpp"

#include <jsc/jsc.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/gobj.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace wvl::detail {

namespace {

constexpr int kMaxDepth = 128;

// ---- Long strings ----------------------------------------------------------
//
// The engine hands a string out only as UTF-8, which it converts character by
// character: several milliseconds for a megabyte-sized argument. Long strings
// that are base64 text (as byte bodies and file pieces are) have a faster way
// out: the engine's own base64 decoder reads them into a scratch buffer, and
// the text is written back here from those bytes. This is exact only for
// canonical text: nothing but the 64 letters, whole groups of four, one or two
// '=' only as padding, and zero bits beyond the last byte. Then the text is
// the one and only encoding of its bytes, and the canonical encoding of the
// bytes gives the text back, character for character. Anything else takes the
// UTF-8 way.

// Strings shorter than this are converted directly.
constexpr double kLongText = 64 * 1024;

// The helper lives in the global object of the context that holds the value
// (the UI process's context for message values, in which no page runs code),
// under this name. It gives the decoded bytes, or null when the text is not
// canonical base64; the bytes stay in its scratch buffer until its next call.
constexpr const char* kHelperName = "__wvlBase64Text";
constexpr const char* kHelperSource = R"JS((() => {
  'use strict';
  const letters = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  const scratchLimit = 4 << 20;
  const options = Object.freeze({ lastChunkHandling: 'strict' });
  let scratch = null;
  return (s) => {
    if (typeof s !== 'string') return null;
    const n = s.length;
    if (n === 0 || n % 4 !== 0) return null;
    let pad = 0;
    if (s.charCodeAt(n - 1) === 61) pad = s.charCodeAt(n - 2) === 61 ? 2 : 1;
    if (pad === 1 && (letters.indexOf(s[n - 2]) & 3) !== 0) return null;
    if (pad === 2 && (letters.indexOf(s[n - 3]) & 15) !== 0) return null;
    const size = n / 4 * 3 - pad;
    try {
      let target = scratch;
      if (target === null || target.length < size) {
        target = new Uint8Array(size);
        if (size <= scratchLimit) scratch = target;
      }
      const r = target.setFromBase64(s, options);
      // All of it read, and as many bytes as its letters allow: no white space.
      return r.read === n && r.written === size ? target.subarray(0, size) : null;
    } catch (e) {
      return null;  // not base64 by the strict rules, or no room for the bytes
    }
  };
})())JS";

base::GRef<JSCValue> base64_helper(JSCContext* js) {
    auto helper = base::GRef<JSCValue>::adopt(jsc_context_get_value(js, kHelperName));
    if (helper && jsc_value_is_function(helper.get())) return helper;
    helper = base::GRef<JSCValue>::adopt(jsc_context_evaluate(js, kHelperSource, -1));
    if (!helper || !jsc_value_is_function(helper.get())) return {};
    jsc_context_set_value(js, kHelperName, helper.get());
    return helper;
}

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Twelve bits -> their two letters, in memory order.
constexpr std::array<std::uint16_t, 4096> make_pairs() {
    std::array<std::uint16_t, 4096> t{};
    for (int i = 0; i < 4096; ++i)
        t[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(kLetters[i >> 6]) |
                                          (static_cast<unsigned char>(kLetters[i & 63]) << 8));
    return t;
}
constexpr auto kPairs = make_pairs();

#if defined(__x86_64__)
// 24 bytes -> 32 letters per round while 28 bytes can be read: each lane
// takes 12 bytes, spreads every three over four bytes, cuts the four 6-bit
// fields out in place and adds, per field, the distance to its letter.
__attribute__((target("avx2"))) std::size_t encode_blocks_avx2(const unsigned char* in, std::size_t n, char* o) {
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                            1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i shift = _mm256_setr_epi8(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0,  //
                                           71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0);
    std::size_t i = 0;
    for (; i + 28 <= n; i += 24, o += 32) {
        __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12));
        __m256i v = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), spread);
        // Fields 0 and 2 shifted down, fields 1 and 3 shifted up, into their bytes.
        __m256i f02 = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0fc0fc00)),
                                         _mm256_set1_epi32(0x04000040));
        __m256i f13 = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003f03f0)),
                                         _mm256_set1_epi32(0x01000010));
        __m256i idx = _mm256_or_si256(f02, f13);
        // Class of each value: 13 for A-Z, 0 for a-z, 1-10 for the digits, 11 for '+', 12 for '/'.
        __m256i cls = _mm256_subs_epu8(idx, _mm256_set1_epi8(51));
        __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), idx);
        cls = _mm256_or_si256(cls, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
        __m256i letters = _mm256_add_epi8(_mm256_shuffle_epi8(shift, cls), idx);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), letters);
    }
    return i;
}

bool have_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

}  // namespace

void encode_base64_canonical(const unsigned char* in, std::size_t n, std::string& out) {
    out.resize((n + 2) / 3 * 4);
    char* o = out.data();
    std::size_t i = 0;
#if defined(__x86_64__)
    if (have_avx2()) {
        i = encode_blocks_avx2(in, n, o);
        o += i / 3 * 4;
    }
#endif
    for (; i + 3 <= n; i += 3, o += 4) {
        std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        std::uint16_t hi = kPairs[v >> 12], lo = kPairs[v & 0xFFF];
        std::memcpy(o, &hi, 2);
        std::memcpy(o + 2, &lo, 2);
    }
    if (n - i == 1) {
        std::uint32_t v = std::uint32_t(in[i]) << 16;
        o[0] = kLetters[v >> 18];
        o[1] = kLetters[(v >> 12) & 63];
        o[2] = o[3] = '=';
    } else if (n - i == 2) {
        std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8);
        o[0] = kLetters[v >> 18];
        o[1] = kLetters[(v >> 12) & 63];
        o[2] = kLetters[(v >> 6) & 63];
        o[3] = '=';
    }
}

std::optional<EngineBytes> long_base64_bytes(JSCValue* string) {
    auto length = base::GRef<JSCValue>::adopt(jsc_value_object_get_property(string, "length"));
    if (!length || !jsc_value_is_number(length.get()) || !(jsc_value_to_double(length.get()) >= kLongText))
        return std::nullopt;
    auto helper = base64_helper(jsc_value_get_context(string));
    if (!helper) return std::nullopt;
    auto view = base::GRef<JSCValue>::adopt(jsc_value_function_call(helper.get(), JSC_TYPE_VALUE, string, G_TYPE_NONE));
    if (!view || !jsc_value_is_typed_array(view.get())) return std::nullopt;
    gsize size = 0;
    auto* data = static_cast<const char*>(jsc_value_typed_array_get_data(view.get(), &size));
    if (!data && size) return std::nullopt;
    return EngineBytes{std::move(view), std::string_view(data ? data : "", size)};
}

namespace {

// UTF-16 code units of UTF-8 text.
std::size_t utf16_units(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? (c >= 0xF0 ? 2 : 1) : 0;
    return n;
}

void engine_utf8(JSCValue* v, std::string& out) {
    g_autoptr(GBytes) text = jsc_value_to_string_as_bytes(v);
    gsize size = 0;
    auto* data = text ? static_cast<const char*>(g_bytes_get_data(text, &size)) : nullptr;
    if (data && size) {
        out.assign(data, size);
    } else {
        out.clear();
    }
}

// The engine's UTF-8 ends at a lone surrogate; such a string is read again
// with each lone surrogate replaced by U+FFFD.
constexpr const char* kWellFormedName = "__wvlWellFormed";
constexpr const char* kWellFormedSource = "(s) => String.prototype.toWellFormed.call(s)";

void read_plain_string(JSCValue* v, std::string& out) {
    engine_utf8(v, out);
    auto length = base::GRef<JSCValue>::adopt(jsc_value_object_get_property(v, "length"));
    double units = length && jsc_value_is_number(length.get()) ? jsc_value_to_double(length.get()) : 0;
    if (static_cast<double>(utf16_units(out)) == units) return;
    JSCContext* js = jsc_value_get_context(v);
    auto helper = base::GRef<JSCValue>::adopt(jsc_context_get_value(js, kWellFormedName));
    if (!helper || !jsc_value_is_function(helper.get())) {
        helper = base::GRef<JSCValue>::adopt(jsc_context_evaluate(js, kWellFormedSource, -1));
        if (!helper || !jsc_value_is_function(helper.get())) return;
        jsc_context_set_value(js, kWellFormedName, helper.get());
    }
    auto whole = base::GRef<JSCValue>::adopt(jsc_value_function_call(helper.get(), JSC_TYPE_VALUE, v, G_TYPE_NONE));
    if (whole && jsc_value_is_string(whole.get())) engine_utf8(whole.get(), out);
}

// The string's text as UTF-8, NUL characters included.
void read_string(JSCValue* v, std::string& out) {
    if (auto decoded = long_base64_bytes(v)) {
        encode_base64_canonical(reinterpret_cast<const unsigned char*>(decoded->bytes.data()), decoded->bytes.size(),
                                out);
        return;
    }
    read_plain_string(v, out);
}

// [names, values] of an object's own enumerable string-keyed members, made
// by a helper in the value's context (the UI process's, where no page runs).
constexpr const char* kEntriesName = "__wvlEntries";
constexpr const char* kEntriesSource =
    "(o) => { const k = Object.keys(o); const v = new Array(k.length);"
    " for (let i = 0; i < k.length; i++) v[i] = o[k[i]]; return [k, v]; }";

base::GRef<JSCValue> object_entries(JSCValue* object) {
    JSCContext* js = jsc_value_get_context(object);
    auto helper = base::GRef<JSCValue>::adopt(jsc_context_get_value(js, kEntriesName));
    if (!helper || !jsc_value_is_function(helper.get())) {
        helper = base::GRef<JSCValue>::adopt(jsc_context_evaluate(js, kEntriesSource, -1));
        if (!helper || !jsc_value_is_function(helper.get())) return {};
        jsc_context_set_value(js, kEntriesName, helper.get());
    }
    auto entries =
        base::GRef<JSCValue>::adopt(jsc_value_function_call(helper.get(), JSC_TYPE_VALUE, object, G_TYPE_NONE));
    if (!entries || !jsc_value_is_array(entries.get())) return {};
    return entries;
}

Result<void> convert(JSCValue* v, ArgValue& out, int depth, bool keep_decoded = false) {
    if (depth > kMaxDepth) return fail("arguments nested more than 128 levels deep");
    if (jsc_value_is_undefined(v)) {
        out.kind = ArgValue::Kind::Undefined;
    } else if (jsc_value_is_null(v)) {
        out.kind = ArgValue::Kind::Null;
    } else if (jsc_value_is_boolean(v)) {
        out.kind = ArgValue::Kind::Bool;
        out.boolean = jsc_value_to_boolean(v);
    } else if (jsc_value_is_number(v)) {
        out.kind = ArgValue::Kind::Number;
        out.number = jsc_value_to_double(v);
    } else if (jsc_value_is_string(v)) {
        out.kind = ArgValue::Kind::String;
        if (keep_decoded) {
            if (auto decoded = long_base64_bytes(v)) {
                out.text.assign(decoded->bytes);
                out.text_is_decoded = true;
                return {};
            }
        }
        read_string(v, out.text);
    } else if (jsc_value_is_typed_array(v)) {
        out.kind = ArgValue::Kind::Bytes;
        gsize count = 0;
        auto* data = static_cast<const char*>(jsc_value_typed_array_get_data(v, &count));
        gsize size = jsc_value_typed_array_get_size(v);
        if (data && size) out.text.assign(data, size);
    } else if (jsc_value_is_array_buffer(v)) {
        out.kind = ArgValue::Kind::Bytes;
        gsize size = 0;
        auto* data = static_cast<const char*>(jsc_value_array_buffer_get_data(v, &size));
        if (data && size) out.text.assign(data, size);
    } else if (jsc_value_is_function(v)) {
        out.kind = ArgValue::Kind::Undefined;  // as JSON.stringify drops functions
    } else if (jsc_value_is_array(v)) {
        out.kind = ArgValue::Kind::Array;
        auto length = base::GRef<JSCValue>::adopt(jsc_value_object_get_property(v, "length"));
        double n = length ? jsc_value_to_double(length.get()) : 0;
        if (!(n >= 0) || n > 1e8) return fail("array argument of unusable length");
        out.items.resize(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < out.items.size(); ++i) {
            auto item = base::GRef<JSCValue>::adopt(jsc_value_object_get_property_at_index(v, static_cast<guint>(i)));
            if (!item) continue;
            if (auto r = convert(item.get(), out.items[i], depth + 1); !r) return r;
        }
    } else if (jsc_value_is_object(v)) {
        out.kind = ArgValue::Kind::Object;
        base::handle<char*, g_strfreev> names(jsc_value_object_enumerate_properties(v));
        if (!names || !*names) return {};
        // The engine names members as C strings, which a NUL or a lone
        // surrogate would cut: names and values are taken as values instead.
        auto entries = object_entries(v);
        if (!entries) return fail("arguments of an unreadable object");
        auto keys = base::GRef<JSCValue>::adopt(jsc_value_object_get_property_at_index(entries.get(), 0));
        auto values = base::GRef<JSCValue>::adopt(jsc_value_object_get_property_at_index(entries.get(), 1));
        auto count = base::GRef<JSCValue>::adopt(jsc_value_object_get_property(keys.get(), "length"));
        double n = count && jsc_value_is_number(count.get()) ? jsc_value_to_double(count.get()) : 0;
        for (guint i = 0; i < static_cast<guint>(n); ++i) {
            auto key = base::GRef<JSCValue>::adopt(jsc_value_object_get_property_at_index(keys.get(), i));
            auto name = exact_string(key.get());
            if (!name) continue;
            auto member = base::GRef<JSCValue>::adopt(jsc_value_object_get_property_at_index(values.get(), i));
            ArgValue m;
            if (member)
                if (auto r = convert(member.get(), m, depth + 1, keep_decoded && depth == 0); !r) return r;
            out.members.emplace_back(std::move(*name), std::move(m));
        }
    } else {
        out.kind = ArgValue::Kind::Undefined;
    }
    return {};
}

}  // namespace

std::optional<std::string> exact_string(JSCValue* value) {
    if (!value || !jsc_value_is_string(value)) return std::nullopt;
    std::string out;
    read_plain_string(value, out);
    return out;
}

Result<ArgValue> arg_from_js(JSCValue* value, bool keep_decoded) {
    ArgValue out;
    if (!value) return out;
    if (auto r = convert(value, out, 0, keep_decoded); !r) return base::err(r.error());
    return out;
}

void make_member_texts(ArgValue& object) {
    std::string text;
    for (auto& [name, member] : object.members) {
        if (!member.text_is_decoded) continue;
        encode_base64_canonical(reinterpret_cast<const unsigned char*>(member.text.data()), member.text.size(), text);
        member.text.swap(text);
        member.text_is_decoded = false;
    }
}

nlohmann::json arg_to_json(const ArgValue& v) {
    using Kind = ArgValue::Kind;
    switch (v.kind) {
        case Kind::Undefined:
        case Kind::Null:
            return nullptr;
        case Kind::Bool:
            return v.boolean;
        case Kind::Number:
            if (!std::isfinite(v.number)) return nullptr;
            if (std::trunc(v.number) == v.number && std::fabs(v.number) <= 9007199254740992.0)
                return static_cast<std::int64_t>(v.number);
            return v.number;
        case Kind::String:
            return v.text;
        case Kind::Bytes: {
            auto arr = nlohmann::json::array();
            for (unsigned char c : v.text) arr.push_back(static_cast<int>(c));
            return arr;
        }
        case Kind::Array: {
            auto arr = nlohmann::json::array();
            for (const auto& item : v.items) arr.push_back(arg_to_json(item));
            return arr;
        }
        case Kind::Object: {
            auto obj = nlohmann::json::object();
            for (const auto& [key, member] : v.members)
                if (member.kind != Kind::Undefined) obj[key] = arg_to_json(member);
            return obj;
        }
    }
    return nullptr;
}

}  // namespace wvl::detail
