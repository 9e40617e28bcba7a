#include "ipc_message.hpp"

#include <jsc/jsc.h>

#include <vector>

#include <nlohmann/json.hpp>

#include "base/gobj.hpp"

namespace wvl::detail {

namespace {

// [t, c] or [t, c, a] as JSON text, or null when the message needs the full
// reading. Strings from 64 Ki units on are left to it too (its base64 way is
// faster for them, and keeps byte bodies out of JSON).
constexpr const char* kReaderSource = R"JS((() => {
  'use strict';
  const objectProto = Object.prototype;
  const arrayProto = Array.prototype;
  const protoOf = Object.getPrototypeOf;
  const keys = Object.keys;
  const isArray = Array.isArray;
  const stringify = JSON.stringify;
  const text = (s) => s.length < 65536 && s.isWellFormed();
  const plain = (v, depth) => {
    switch (typeof v) {
      case 'string': return text(v);
      case 'number': return Number.isFinite(v) && !(v === 0 && 1 / v < 0);
      case 'boolean': return true;
      case 'object': break;
      default: return false;
    }
    if (v === null) return true;
    if (depth >= 64) return false;
    if (isArray(v)) {
      if (protoOf(v) !== arrayProto || v.length > 65536) return false;
      for (let i = 0; i < v.length; i++) if (!plain(v[i], depth + 1)) return false;
      return true;
    }
    if (protoOf(v) !== objectProto) return false;
    const names = keys(v);
    for (let i = 0; i < names.length; i++) {
      if (!text(names[i]) || !plain(v[names[i]], depth + 1)) return false;
    }
    return true;
  };
  return (m) => {
    if (typeof m !== 'object' || m === null || protoOf(m) !== objectProto) return null;
    const t = m.t, c = m.c, a = m.a;
    if (typeof t !== 'string' || typeof c !== 'string' || m.b !== undefined) return null;
    if (!text(t) || !text(c)) return null;
    if (a === undefined || a === null) return stringify([t, c]);
    return plain(a, 0) ? stringify([t, c, a]) : null;
  };
})())JS";

// The reader of the context that holds the messages. WebKit may replace that
// context; the reader is made again for a new one. Kept for the process's
// life (never released at exit, when WebKit may be gone).
struct Reader {
    base::GRef<JSCContext> js;
    base::GRef<JSCValue> fn;
};

JSCValue* reader_for(JSCContext* js) {
    static Reader* reader = new Reader;
    if (reader->js.get() != js || !reader->fn) {
        reader->fn = {};
        reader->js = base::GRef<JSCContext>::retain(js);
        auto fn = base::GRef<JSCValue>::adopt(jsc_context_evaluate(js, kReaderSource, -1));
        if (fn && jsc_value_is_function(fn.get())) reader->fn = std::move(fn);
    }
    return reader->fn.get();
}

// Builds the tree as the parser reports it.
class TreeBuilder {
public:
    using json = nlohmann::json;

    ArgValue root;

    bool null() { return set(ArgValue::Kind::Null); }
    bool boolean(bool b) {
        next().kind = ArgValue::Kind::Bool;
        last_->boolean = b;
        return true;
    }
    bool number_integer(json::number_integer_t n) { return number(static_cast<double>(n)); }
    bool number_unsigned(json::number_unsigned_t n) { return number(static_cast<double>(n)); }
    bool number_float(json::number_float_t n, const json::string_t&) { return number(n); }
    bool string(json::string_t& s) {
        ArgValue& v = next();
        v.kind = ArgValue::Kind::String;
        v.text = std::move(s);
        return true;
    }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) {
        ArgValue& v = next();
        v.kind = ArgValue::Kind::Object;
        stack_.push_back(&v);
        return true;
    }
    bool key(json::string_t& k) {
        stack_.back()->members.emplace_back(std::move(k), ArgValue());
        return true;
    }
    bool end_object() { return pop(); }
    bool start_array(std::size_t) {
        ArgValue& v = next();
        v.kind = ArgValue::Kind::Array;
        stack_.push_back(&v);
        return true;
    }
    bool end_array() { return pop(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // The value the parser reports next: the root, the next item of the open
    // array, or the member whose key came last. A parent's items only grow
    // while it is the open one, so the pointers on the stack stay valid.
    ArgValue& next() {
        if (stack_.empty()) {
            last_ = &root;
        } else if (ArgValue* top = stack_.back(); top->kind == ArgValue::Kind::Array) {
            last_ = &top->items.emplace_back();
        } else {
            last_ = &top->members.back().second;
        }
        return *last_;
    }
    bool set(ArgValue::Kind kind) {
        next().kind = kind;
        return true;
    }
    bool number(double d) {
        next().kind = ArgValue::Kind::Number;
        last_->number = d;
        return true;
    }
    bool pop() {
        stack_.pop_back();
        return true;
    }

    std::vector<ArgValue*> stack_;
    ArgValue* last_ = nullptr;
};

}  // namespace

std::optional<ArgValue> arg_from_json_text(std::string_view text) {
    TreeBuilder builder;
    try {
        if (!nlohmann::json::sax_parse(text, &builder)) return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
    return std::move(builder.root);
}

std::optional<PlainMessage> read_plain_message(JSCValue* message) {
    if (!message || !jsc_value_is_object(message)) return std::nullopt;
    JSCValue* fn = reader_for(jsc_value_get_context(message));
    if (!fn) return std::nullopt;
    auto result = base::GRef<JSCValue>::adopt(jsc_value_function_call(fn, JSC_TYPE_VALUE, message, G_TYPE_NONE));
    if (!result || !jsc_value_is_string(result.get())) return std::nullopt;
    // JSON text escapes every control character: no NUL ends it early.
    base::GStr text(jsc_value_to_string(result.get()));
    if (!text) return std::nullopt;
    auto tree = arg_from_json_text(text.get());
    if (!tree || tree->kind != ArgValue::Kind::Array || tree->items.size() < 2 ||
        tree->items[0].kind != ArgValue::Kind::String || tree->items[1].kind != ArgValue::Kind::String)
        return std::nullopt;
    PlainMessage out;
    out.token = std::move(tree->items[0].text);
    out.name = std::move(tree->items[1].text);
    if (tree->items.size() > 2) {
        out.args = std::move(tree->items[2]);
    }
    if (out.args.kind == ArgValue::Kind::Undefined || out.args.kind == ArgValue::Kind::Null)
        out.args.kind = ArgValue::Kind::Object;
    return out;
}

}  // namespace wvl::detail
