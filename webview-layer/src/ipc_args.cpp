/*
 * Copies a JavaScriptCore value into an ArgValue tree and writes such a tree as JSON. arg_from_js
 * starts convert at depth 0; convert calls itself for array items and object members, and its
 * first failure ends the whole walk. arg_to_json walks the finished tree the same way and no
 * longer needs the engine. The calls share no state.
 */
#include "ipc_args.hpp"

#include <jsc/jsc.h>

#include <cmath>

#include "base/gobj.hpp"

namespace wvl::detail {

namespace {

// The outermost value has depth 0, so one at depth 128 is still converted and one at 129 fails.
// This also ends the walk of an object that contains itself.
constexpr int kMaxDepth = 128;

struct StrvDeleter {
    void operator()(char** v) const noexcept { g_strfreev(v); }
};

// Typed arrays, buffers, functions and arrays are objects too, so the plain object test has to
// come after theirs.
Result<void> convert(JSCValue* v, ArgValue& out, int depth) {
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
        // As bytes: a string may hold NUL characters.
        g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(v);
        gsize size = 0;
        auto* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
        if (data && size) out.text.assign(data, size);
    } else if (jsc_value_is_typed_array(v)) {
        out.kind = ArgValue::Kind::Bytes;
        gsize count = 0;
        auto* data = static_cast<const char*>(jsc_value_typed_array_get_data(v, &count));
        // Size in bytes, while count is in elements: a Uint16Array of three has count 3 and size
        // 6.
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
        // Written as !(n >= 0) so that NaN is refused too; the upper bound is checked before
        // resize allocates.
        if (!(n >= 0) || n > 1e8) return fail("array argument of unusable length");
        out.items.resize(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < out.items.size(); ++i) {
            auto item = base::GRef<JSCValue>::adopt(jsc_value_object_get_property_at_index(v, static_cast<guint>(i)));
            if (!item) continue;
            if (auto r = convert(item.get(), out.items[i], depth + 1); !r) return r;
        }
    } else if (jsc_value_is_object(v)) {
        out.kind = ArgValue::Kind::Object;
        std::unique_ptr<char*, StrvDeleter> names(jsc_value_object_enumerate_properties(v));
        // The list is null when the object has no enumerable properties.
        for (char** name = names.get(); name && *name; ++name) {
            auto member = base::GRef<JSCValue>::adopt(jsc_value_object_get_property(v, *name));
            ArgValue m;
            if (member)
                if (auto r = convert(member.get(), m, depth + 1); !r) return r;
            out.members.emplace_back(*name, std::move(m));
        }
    } else {
        out.kind = ArgValue::Kind::Undefined;
    }
    return {};
}

}  // namespace

Result<ArgValue> arg_from_js(JSCValue* value) {
    ArgValue out;
    // A null pointer gives a default ArgValue, not an error.
    if (!value) return out;
    if (auto r = convert(value, out, 0); !r) return base::err(r.error());
    return out;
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
            // Up to 2^53 a double holds whole numbers exactly: 3.0 is written as 3, 3.5 stays 3.5,
            // and 1e300 stays a double, which keeps the cast within int64 range.
            if (std::trunc(v.number) == v.number && std::fabs(v.number) <= 9007199254740992.0)
                return static_cast<std::int64_t>(v.number);
            return v.number;
        case Kind::String:
            return v.text;
        case Kind::Bytes: {
            auto arr = nlohmann::json::array();
            // Read as unsigned, so that byte 0xFF gives 255 and not -1.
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
            // Undefined members are skipped, while undefined array items become null to keep the
            // later items at their index.
            for (const auto& [key, member] : v.members)
                if (member.kind != Kind::Undefined) obj[key] = arg_to_json(member);
            return obj;
        }
    }
    return nullptr;
}

}  // namespace wvl::detail
