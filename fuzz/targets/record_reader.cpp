// The stored text of the shared sign-in record, as another program (or a
// damaged secret store) may have left it.
//
// Properties:
// - the reader agrees with a second reader built on nlohmann's event parser
//   (same accepted texts, same four values), except where the two JSON
//   readers are known to differ by design: "-0" (a number of another kind
//   for us, the integer 0 for nlohmann), and lone surrogate escapes or
//   out-of-range exponents inside ignored members (only checked for form by
//   us, refused by nlohmann); a NUL byte, where nlohmann stops reading, is
//   refused by the second reader outright;
// - an accepted record is valid by the three rules, checked here by hand;
// - to_json() of it is exactly the compact text of the format and reads back
//   to an equal record;
// - SharedRecord::create takes a user id and token exactly when the rules do.
#include <nlohmann/json.hpp>

#include <limits>
#include <optional>

#include "fuzz_check.hpp"
#include "shared_signin/record.hpp"
#include "shared_signin/record_reader.hpp"

namespace {

using shared_signin::SharedRecord;

bool alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool rule_user_id(std::string_view s) {
    if (s.empty() || s.size() > 64) return false;
    for (unsigned char c : s)
        if (!alnum(c) && c != '_' && c != '-') return false;
    return true;
}

bool bad_token_char(std::string_view s) {
    for (unsigned char c : s)
        if (!alnum(c) && std::string_view("+-./=_~").find(static_cast<char>(c)) == std::string_view::npos)
            return true;
    return false;
}

bool rule_token(std::string_view s) { return s.size() >= 16 && s.size() <= 4096 && !bad_token_char(s); }

// The second reader: nlohmann's event parser, with the record's shape rules
// applied to the events at depth 1.
struct Sax : nlohmann::json_sax<nlohmann::json> {
    enum class Top { None, Object, Array } top = Top::None;
    int depth = 0;
    bool bad = false;
    std::string member;
    int index = 0;  // array form: elements seen
    bool have[4] = {};
    std::uint64_t v = 0;
    std::string user_id, token;
    std::int64_t updated_at = 0;
    std::string error;

    int slot() {
        if (top == Top::Array) return index++;
        if (member == "v") return 0;
        if (member == "user_id") return 1;
        if (member == "refresh_token") return 2;
        if (member == "updated_at") return 3;
        return -1;
    }
    // A value at depth 1; `kind`: 'u' unsigned, 'i' negative integer,
    // 's' string, 'x' anything else.
    bool value(char kind, std::uint64_t u = 0, std::int64_t i = 0, const std::string* s = nullptr) {
        if (depth != 1) {
            if (depth == 0) bad = true;  // a top-level scalar
            return true;
        }
        const int k = slot();
        if (k < 0) return true;
        if (k > 3 || have[k]) {
            bad = true;
            return true;
        }
        have[k] = true;
        switch (k) {
        case 0:
            if (kind == 'u' && u <= 255) v = u;
            else bad = true;
            break;
        case 1:
        case 2:
            if (kind == 's') (k == 1 ? user_id : token) = *s;
            else bad = true;
            break;
        case 3:
            if (kind == 'u' && u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                updated_at = static_cast<std::int64_t>(u);
            else if (kind == 'i') updated_at = i;
            else bad = true;
            break;
        }
        return true;
    }
    bool open(Top t) {
        if (depth == 0) top = t;
        else value('x');
        return ++depth <= 128;
    }

    bool null() override { return value('x'); }
    bool boolean(bool) override { return value('x'); }
    bool number_integer(number_integer_t n) override { return n < 0 ? value('i', 0, n) : value('u', n); }
    bool number_unsigned(number_unsigned_t n) override { return value('u', n); }
    bool number_float(number_float_t, const string_t&) override { return value('x'); }
    bool string(string_t& s) override { return value('s', 0, 0, &s); }
    bool binary(binary_t&) override { return value('x'); }
    bool start_object(std::size_t) override { return open(Top::Object); }
    bool key(string_t& k) override {
        if (depth == 1) member = k;
        return true;
    }
    bool end_object() override { return --depth, true; }
    bool start_array(std::size_t) override { return open(Top::Array); }
    bool end_array() override { return --depth, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        error = ex.what();
        return false;
    }
};

struct Reference {
    bool comparable = true;  // false where the two readers differ by design
    std::optional<SharedRecord> record;
};

Reference reference_read(std::string_view text) {
    Reference out;
    // nlohmann stops at a NUL byte as at the end of the input; in JSON text a
    // NUL can stand nowhere.
    if (text.find('\0') != std::string_view::npos) return out;
    Sax sax;
    bool parsed = false;
    try {
        parsed = nlohmann::json::sax_parse(text, &sax, nlohmann::json::input_format_t::json, true);
    } catch (const std::exception&) {
        parsed = false;
    }
    if (!parsed) {
        if (sax.error.find("surrogate") != std::string::npos || sax.error.find("overflow") != std::string::npos)
            out.comparable = false;
        return out;
    }
    if (sax.bad || sax.top == Sax::Top::None) return out;
    if (sax.top == Sax::Top::Array ? sax.index < 3 : !(sax.have[0] && sax.have[1] && sax.have[2])) return out;
    if (sax.v != 1 || !rule_user_id(sax.user_id) || !rule_token(sax.token)) return out;
    SharedRecord r;
    r.v = 1;
    r.user_id = sax.user_id;
    r.refresh_token = sax.token;
    r.updated_at = sax.updated_at;
    out.record = std::move(r);
    return out;
}

// Whether a "-0" number stands outside every string of the text.
bool has_negative_zero(std::string_view s) {
    bool in_string = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (in_string) {
            if (s[i] == '\\') ++i;
            else if (s[i] == '"') in_string = false;
        } else if (s[i] == '"') {
            in_string = true;
        } else if (s[i] == '-' && i + 1 < s.size() && s[i + 1] == '0') {
            return true;
        }
    }
    return false;
}

bool same(const SharedRecord& a, const SharedRecord& b) {
    return a.v == b.v && a.user_id == b.user_id && a.refresh_token == b.refresh_token && a.updated_at == b.updated_at;
}

std::string describe(const SharedRecord& r) {
    return "v=" + std::to_string(r.v) + " user_id=" + fuzz::show(r.user_id) + " token=" + fuzz::show(r.refresh_token) +
           " updated_at=" + std::to_string(r.updated_at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const auto got = shared_signin::read_shared_record(text);
    const Reference ref = reference_read(text);

    if (ref.comparable) {
        if (got) {
            FUZZ_CHECK(ref.record, "accepted, but the second reader refuses: " + fuzz::show(text));
            FUZZ_CHECK(same(*got, *ref.record), describe(*got) + " vs " + describe(*ref.record));
        } else if (ref.record && !has_negative_zero(text)) {
            FUZZ_CHECK(!ref.record, "refused, but the second reader gives " + describe(*ref.record) + " for " +
                                        fuzz::show(text));
        }
    }

    if (got) {
        const SharedRecord& r = *got;
        FUZZ_CHECK(r.v == 1 && rule_user_id(r.user_id) && rule_token(r.refresh_token), describe(r));
        FUZZ_CHECK(r.valid(), describe(r));
        const std::string json = r.to_json();
        const std::string expected = "{\"v\":1,\"user_id\":\"" + r.user_id + "\",\"refresh_token\":\"" +
                                     r.refresh_token + "\",\"updated_at\":" + std::to_string(r.updated_at) + "}";
        FUZZ_CHECK(json == expected, fuzz::show(json));
        const auto again = shared_signin::read_shared_record(json);
        FUZZ_CHECK(again && same(*again, r), "to_json() does not read back: " + fuzz::show(json));
    }

    // The constructor's rules, on the text cut at its first line feed.
    const std::size_t cut = text.find('\n');
    if (cut != std::string_view::npos) {
        const std::string_view id = text.substr(0, cut), token = text.substr(cut + 1);
        const auto made = SharedRecord::create(id, token);
        FUZZ_CHECK(made.has_value() == (rule_user_id(id) && rule_token(token)), fuzz::show(text));
        FUZZ_CHECK(shared_signin::token_has_bad_char(token) == bad_token_char(token), fuzz::show(token));
        if (made) FUZZ_CHECK(made->user_id == id && made->refresh_token == token && made->v == 1, describe(*made));
    }
    return 0;
}
