/*
 * Turns the loosely typed arguments of a page's call into C++ values, or into an error text that
 * names the command and the key. The readers for required values first make sure that the argument
 * is there, then check its kind and range, and pass the first error up unchanged. List and byte
 * readers check item by item and return nothing of a list that has one bad item. Finding the
 * target window builds on the same readers but also looks into the application's shared window
 * map, under its lock.
 */
#include "service_args.hpp"

#include <cmath>

#include "app_state.hpp"

namespace wvl::detail {

namespace {

std::string wrong_type(std::string_view command, std::string_view key, const ArgValue& v, std::string_view expected) {
    return arg_error(command, key, invalid_type(v, expected));
}

// Accepts whole numbers from 0 up to, but not including, 2^64; 3.0 gives 3, while 3.5, -1 and NaN
// give nothing. The bound has to be tested before the cast, because converting a double that is
// out of range is undefined behaviour.
std::optional<std::uint64_t> as_u64(const ArgValue& v) {
    if (v.kind != ArgValue::Kind::Number || !std::isfinite(v.number) || v.number < 0 ||
        std::trunc(v.number) != v.number || v.number >= 18446744073709551616.0)
        return std::nullopt;
    return static_cast<std::uint64_t>(v.number);
}

}  // namespace

ArgResult<std::uint64_t> read_u64(const ArgValue& args, std::string_view command, std::string_view key) {
    auto v = required_arg(args, command, key);
    if (!v) return base::err(std::move(v.error()));
    auto n = read_opt_u64(args, command, key);
    if (!n) return base::err(std::move(n.error()));
    // The optional reader may succeed without a value; for a required argument that counts as a
    // wrong type, not as absence.
    if (!*n) return base::err(wrong_type(command, key, **v, "u64"));
    return **n;
}

ArgResult<double> read_number(const ArgValue& args, std::string_view command, std::string_view key) {
    auto v = required_arg(args, command, key);
    if (!v) return base::err(std::move(v.error()));
    auto n = read_opt_number(args, command, key);
    if (!n) return base::err(std::move(n.error()));
    if (!*n) return base::err(wrong_type(command, key, **v, "f64"));
    return **n;
}

ArgResult<bool> read_bool(const ArgValue& args, std::string_view command, std::string_view key) {
    auto v = required_arg(args, command, key);
    if (!v) return base::err(std::move(v.error()));
    if ((*v)->kind != ArgValue::Kind::Bool) return base::err(wrong_type(command, key, **v, "a boolean"));
    return (*v)->boolean;
}

// Missing, undefined and null all mean "not given" and yield an empty optional. Any other value
// that is not a boolean is still an error, so a string such as "true" is not taken for a bool.
ArgResult<std::optional<bool>> read_opt_bool(const ArgValue& args, std::string_view command, std::string_view key) {
    const ArgValue* v = args.find(key);
    if (!v || v->kind == ArgValue::Kind::Undefined || v->kind == ArgValue::Kind::Null)
        return std::optional<bool>();
    auto b = read_bool(args, command, key);
    if (!b) return base::err(std::move(b.error()));
    return std::optional<bool>(*b);
}

ArgResult<std::vector<std::string>> read_string_list(const ArgValue& args, std::string_view command,
                                                     std::string_view key) {
    auto v = required_arg(args, command, key);
    if (!v) return base::err(std::move(v.error()));
    if ((*v)->kind != ArgValue::Kind::Array) return base::err(wrong_type(command, key, **v, "a sequence"));
    std::vector<std::string> out;
    out.reserve((*v)->items.size());
    for (const ArgValue& item : (*v)->items) {
        // The error names the list's key and describes the offending item, not its position.
        if (item.kind != ArgValue::Kind::String) return base::err(wrong_type(command, key, item, "a string"));
        out.push_back(item.text);
    }
    return out;
}

ArgResult<std::vector<std::uint64_t>> read_u64_list(const ArgValue& args, std::string_view command,
                                                    std::string_view key) {
    auto v = required_arg(args, command, key);
    if (!v) return base::err(std::move(v.error()));
    std::vector<std::uint64_t> out;
    // A lone number becomes a list of one, so 7 and [7] read the same. An empty array is accepted
    // and gives an empty list.
    if ((*v)->kind == ArgValue::Kind::Number) {
        auto n = read_u64(args, command, key);
        if (!n) return base::err(std::move(n.error()));
        out.push_back(*n);
        return out;
    }
    if ((*v)->kind != ArgValue::Kind::Array) return base::err(wrong_type(command, key, **v, "a sequence of u64"));
    for (const ArgValue& item : (*v)->items) {
        auto n = as_u64(item);
        if (!n) return base::err(wrong_type(command, key, item, "u64"));
        out.push_back(*n);
    }
    return out;
}

ArgResult<std::string> read_bytes(const ArgValue& args, std::string_view command, std::string_view key) {
    auto v = required_arg(args, command, key);
    if (!v) return base::err(std::move(v.error()));
    const ArgValue& value = **v;
    auto byte = [](const ArgValue& item) -> std::optional<char> {
        auto n = as_u64(item);
        // Keeps the value within one byte, so the cast below preserves its bits: 200 is stored as
        // the byte 0xC8 even where char is signed.
        if (!n || *n > 255) return std::nullopt;
        return static_cast<char>(*n);
    };
    std::string out;
    switch (value.kind) {
        case ArgValue::Kind::Bytes: return value.text;
        case ArgValue::Kind::Array:
            out.reserve(value.items.size());
            for (const ArgValue& item : value.items) {
                auto b = byte(item);
                if (!b) return base::err(wrong_type(command, key, item, "u8"));
                out.push_back(*b);
            }
            return out;
        case ArgValue::Kind::Object:
            // The members come in index order; each key must be its index.
            out.reserve(value.members.size());
            for (const auto& [name, item] : value.members) {
                // The count of bytes read so far is the index expected next. With the keys "0" and
                // "2", the second is compared with "1" and the whole value is refused. An object
                // without members gives an empty buffer.
                if (name != std::to_string(out.size())) return base::err(wrong_type(command, key, value, "bytes"));
                auto b = byte(item);
                if (!b) return base::err(wrong_type(command, key, item, "u8"));
                out.push_back(*b);
            }
            return out;
        default: return base::err(wrong_type(command, key, value, "bytes"));
    }
}

ArgResult<std::shared_ptr<WindowState>> target_window(const ServiceCall& c) {
    auto label = read_opt_string(c.args, c.command, "label");
    if (!label) return base::err(std::move(label.error()));
    std::shared_ptr<WindowState> w;
    if (*label) {
        // The lock covers just the lookup. Copying the shared pointer keeps the window's state
        // alive after the lock is released.
        std::lock_guard lock(c.app.windows_mutex);
        auto it = c.app.windows.find(**label);
        // An unknown label leaves `w` null and ends in the error below; it does not fall back to
        // the calling window.
        if (it != c.app.windows.end()) w = it->second;
    } else {
        w = c.window;
    }
    // A state object can outlast its window, so having one is not proof that the window is open.
    // Callers may use both the window and its web view once this has passed.
    if (!w || w->closed || !w->window || !w->webview) return base::err(std::string("window not found"));
    return w;
}

}  // namespace wvl::detail
