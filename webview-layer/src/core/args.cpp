// Reading command arguments. Mismatches are described the way the layer's
// JSON reader words them ("invalid type: null, expected a string"), as if the
// value had been written out as JSON and read back: a JS number with no
// fraction below 1e21 reads as an integer, any other as a floating point
// number, and NaN and the infinities as null.
#include "args.hpp"

#include <charconv>
#include <cmath>

namespace wvl::detail {

ArgValue::ArgValue() = default;
ArgValue::ArgValue(const ArgValue&) = default;
ArgValue::ArgValue(ArgValue&&) noexcept = default;
ArgValue& ArgValue::operator=(const ArgValue&) = default;
ArgValue& ArgValue::operator=(ArgValue&&) noexcept = default;
ArgValue::~ArgValue() = default;

namespace {

constexpr double kTwoTo64 = 18446744073709551616.0;
constexpr double kTwoTo63 = 9223372036854775808.0;

std::string shortest_decimal(double d) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

// How the JSON reader names a floating point value: the shortest decimal
// that reads back the same, never with an exponent, always with a point.
std::string float_text(double d) {
    std::string s = shortest_decimal(d);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

// The text of a string in a description: quoted, with escapes.
std::string quoted(std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\u{";
                    if (c >= 16) out += hex[c >> 4];
                    out += hex[c & 15];
                    out += '}';
                } else {
                    out += char(c);
                }
        }
    }
    return out + "\"";
}

bool is_integer(double d) { return std::trunc(d) == d && std::fabs(d) < 1e21; }

// How a value shows in "invalid type: ..., expected ...".
std::string unexpected(const ArgValue& v) {
    switch (v.kind) {
        case ArgValue::Kind::Undefined:
        case ArgValue::Kind::Null: return "null";
        case ArgValue::Kind::Bool: return v.boolean ? "boolean `true`" : "boolean `false`";
        case ArgValue::Kind::Number: {
            double d = v.number;
            if (!std::isfinite(d)) return "null";
            // Integers that fit 64 bits read back as integers, larger ones as floats.
            if (is_integer(d) && d < kTwoTo64 && d >= -kTwoTo63) return "integer `" + shortest_decimal(d + 0.0) + "`";
            return "floating point `" + float_text(d) + "`";
        }
        case ArgValue::Kind::String: return "string " + quoted(v.text);
        case ArgValue::Kind::Array: return "sequence";
        case ArgValue::Kind::Object: return "map";
        case ArgValue::Kind::Bytes: return "byte array";
    }
    return "null";
}

bool is_nothing(const ArgValue* v) {
    return !v || v->kind == ArgValue::Kind::Undefined || v->kind == ArgValue::Kind::Null ||
           (v->kind == ArgValue::Kind::Number && !std::isfinite(v->number));
}

// The member for `key`; an error when the arguments came as a byte payload.
base::Result<const ArgValue*, std::string> member(const ArgValue& args, std::string_view command,
                                                 std::string_view key) {
    if (args.kind == ArgValue::Kind::Bytes) {
        std::string reason = "command ";
        reason.append(command).append(" expected a value for key ").append(key).append(
            " but the IPC call used a bytes payload");
        return base::err(arg_error(command, key, reason));
    }
    return args.find(key);
}

}  // namespace

std::string arg_error(std::string_view command, std::string_view key, std::string_view reason) {
    std::string s = "invalid args `";
    s.append(key).append("` for command `").append(command).append("`: ").append(reason);
    return s;
}

std::string invalid_type(const ArgValue& v, std::string_view expected) {
    return "invalid type: " + unexpected(v) + ", expected " + std::string(expected);
}

base::Result<const ArgValue*, std::string> required_arg(const ArgValue& args, std::string_view command,
                                                        std::string_view key) {
    auto m = member(args, command, key);
    if (!m) return m;
    const ArgValue* v = m.value();
    if (!v || v->kind == ArgValue::Kind::Undefined) {
        std::string reason = "command ";
        reason.append(command).append(" missing required key ").append(key);
        return base::err(arg_error(command, key, reason));
    }
    return v;
}

const ArgValue* ArgValue::find(std::string_view key) const {
    if (kind != Kind::Object) return nullptr;
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (it->first == key) return &it->second;
    return nullptr;
}

base::Result<std::string_view, std::string> read_string(const ArgValue& args, std::string_view command,
                                                        std::string_view key) {
    auto m = required_arg(args, command, key);
    if (!m) return base::err(std::move(m.error()));
    const ArgValue* v = m.value();
    if (v->kind != ArgValue::Kind::String) return base::err(arg_error(command, key, invalid_type(*v, "a string")));
    return std::string_view(v->text);
}

base::Result<std::optional<std::string>, std::string> read_opt_string(const ArgValue& args,
                                                                      std::string_view command,
                                                                      std::string_view key) {
    auto m = member(args, command, key);
    if (!m) return base::err(std::move(m.error()));
    const ArgValue* v = m.value();
    if (is_nothing(v)) return std::optional<std::string>();
    if (v->kind != ArgValue::Kind::String) return base::err(arg_error(command, key, invalid_type(*v, "a string")));
    return std::optional<std::string>(v->text);
}

base::Result<std::optional<double>, std::string> read_opt_number(const ArgValue& args, std::string_view command,
                                                                 std::string_view key) {
    auto m = member(args, command, key);
    if (!m) return base::err(std::move(m.error()));
    const ArgValue* v = m.value();
    if (is_nothing(v)) return std::optional<double>();
    if (v->kind != ArgValue::Kind::Number) return base::err(arg_error(command, key, invalid_type(*v, "f64")));
    return std::optional<double>(v->number);
}

base::Result<std::optional<std::uint64_t>, std::string> read_opt_u64(const ArgValue& args,
                                                                     std::string_view command,
                                                                     std::string_view key) {
    auto m = member(args, command, key);
    if (!m) return base::err(std::move(m.error()));
    const ArgValue* v = m.value();
    if (is_nothing(v)) return std::optional<std::uint64_t>();
    if (v->kind != ArgValue::Kind::Number) return base::err(arg_error(command, key, invalid_type(*v, "u64")));
    double d = v->number;
    if (is_integer(d) && d >= 0 && d < kTwoTo64) return std::optional<std::uint64_t>(std::uint64_t(d));
    if (is_integer(d) && d < 0 && d >= -kTwoTo63)
        return base::err(arg_error(command, key, "invalid value: integer `" + shortest_decimal(d) + "`, expected u64"));
    return base::err(arg_error(command, key, invalid_type(*v, "u64")));
}

}  // namespace wvl::detail
