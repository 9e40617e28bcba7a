// Reading a page API message in one go must give exactly what the member by
// member reading gives, and must leave to it every message whose values JSON
// would not carry exactly. Long base64 members kept as decoded bytes must
// give the same text when it is made.
#include "ipc_args.hpp"
#include "ipc_message.hpp"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/gobj.hpp"
#include "js_context_test.hpp"

namespace {

using wvl::detail::ArgValue;
using Kind = ArgValue::Kind;

// Everything a reader can see of a value, -0 and member order included.
std::string describe(const ArgValue& v) {
    switch (v.kind) {
        case Kind::Undefined: return "U";
        case Kind::Null: return "N";
        case Kind::Bool: return v.boolean ? "T" : "F";
        // Numbers are written as their bit pattern, so 0 and -0 give different strings, which
        // comparing the doubles would miss. memcpy reads the bits without an invalid pointer cast.
        case Kind::Number: {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &v.number, sizeof bits);
            return "#" + std::to_string(bits);
        }
        // The length in front keeps texts apart that themselves hold a comma, a brace or a NUL:
        // 'a' gives S1:a. The closing ! marks a text still held as decoded bytes, so it cannot
        // equal the plain reading before its text is made.
        case Kind::String: return "S" + std::to_string(v.text.size()) + ":" + v.text + (v.text_is_decoded ? "!" : "");
        case Kind::Bytes: return "B" + std::to_string(v.text.size()) + ":" + v.text;
        case Kind::Array: {
            std::string out = "[";
            for (const auto& item : v.items) out += describe(item) + ",";
            return out + "]";
        }
        case Kind::Object: {
            std::string out = "{";
            // Members are written in stored order, so two objects with the same members in another
            // order differ. An empty name still shows, as 0:=.
            for (const auto& [name, member] : v.members)
                out += std::to_string(name.size()) + ":" + name + "=" + describe(member) + ",";
            return out + "}";
        }
    }
    return "?";
}

// Brings both readings to one form, token|name|args, so a single string comparison covers the
// whole message.
class MessageReading : public JsContextTest {
protected:
    // The member by member reading, as the bridge does it without the reader.
    std::string slow(JSCValue* m) {
        auto t = wvl::detail::exact_string(member(m, "t"));
        auto c = wvl::detail::exact_string(member(m, "c"));
        auto a = wvl::detail::arg_from_js(member(m, "a"));
        // "unreadable" holds no bar, so it can never equal what fast() gives: a message the slow
        // way cannot read fails the comparison.
        if (!t || !c || !a) return "unreadable";
        // Missing or null arguments count as an empty object, so both { t: 'id', c: 'x' } and the
        // same with a: null end as id|x|{}. This holds for the top level only; a null inside an
        // array stays N.
        if (a->kind == Kind::Undefined || a->kind == Kind::Null) a->kind = Kind::Object;
        return *t + "|" + *c + "|" + describe(*a);
    }
    // Nothing is mapped here, so the reader itself must already deliver missing or null arguments
    // as an object.
    static std::string fast(const wvl::detail::PlainMessage& m) {
        return m.token + "|" + m.name + "|" + describe(m.args);
    }
};

TEST_F(MessageReading, PlainMessagesReadAsMemberByMember) {
    // The keys b, a, 10, 2 and '' are listed by the engine as 2, 10, b, a, '', because integer
    // keys come first in rising order, and both readings must keep that. JSON.parse makes
    // "__proto__" an ordinary own member, where an object literal would set the prototype.
    const char* cases[] = {
        "({ t: 'id', c: 'bench_ping', a: {} })",
        "({ t: 'id', c: 'x' })",
        "({ t: 'id', c: 'x', a: null })",
        "({ t: '', c: '', a: '' })",
        "({ t: 'id', c: 'x', a: 'text' })",
        "({ t: 'id', c: 'x', a: 5 })",
        "({ t: 'id', c: 'x', a: [1, 'a', [null, {}], true, false] })",
        "({ t: 'id', c: 'a\\0b\\u2028', a: { 'k\\0': 'v\\0w' } })",
        "({ t: 'id', c: 'x', a: { s: '\\u00e9\\ud83d\\ude00\\n\"\\\\', n: 1.5, i: -7, big: 12345678901234567000,"
        " huge: 1e300, tiny: 5e-324, neg: -1e-7, max: 9007199254740993, two64: 18446744073709551616 } })",
        "({ t: 'id', c: 'x', a: { b: 1, a: 2, 10: 3, 2: 4, '': 5 } })",
        "({ t: 'id', c: 'x', a: JSON.parse('{\"__proto__\": {\"x\": 1}, \"y\": 2}') })",
        "({ t: 'id', c: 'x', a: { o: { p: { q: { r: [[[[{ s: 1 }]]]] } } } } })",
    };
    for (const char* code : cases) {
        JSCValue* m = run(code);
        auto read = wvl::detail::read_plain_message(m);
        ASSERT_TRUE(read) << code;
        EXPECT_EQ(fast(*read), slow(m)) << code;
    }
}

TEST_F(MessageReading, LeavesWhatJsonWouldChangeToTheFullReading) {
    // JSON drops undefined and function members, turns holes, NaN and Infinity into null, and
    // loses the sign of -0. The long string and the 70 nested arrays would survive JSON but must
    // be left to the full reading too. The extra member b is what rules out { t, c, b }, since {
    // t, c } alone is read.
    const char* cases[] = {
        "({ t: 'id', c: 'x', a: { u: undefined } })",
        "({ t: 'id', c: 'x', a: [1, , 3] })",
        "({ t: 'id', c: 'x', a: { n: -0 } })",
        "({ t: 'id', c: 'x', a: -0 })",
        "({ t: 'id', c: 'x', a: { n: NaN } })",
        "({ t: 'id', c: 'x', a: [Infinity] })",
        "({ t: 'id', c: 'x', a: { s: 'a\\ud800b' } })",
        "({ t: 'id', c: 'x', a: { 'k\\udc00': 1 } })",
        "({ t: 'id', c: 'x\\ud800', a: {} })",
        "({ t: 'i\\udfffd', c: 'x', a: {} })",
        "({ t: 'id', c: 'x', a: { d: new Date(0) } })",
        "({ t: 'id', c: 'x', a: new Uint8Array([1, 2]) })",
        "({ t: 'id', c: 'x', a: { b: new ArrayBuffer(2) } })",
        "({ t: 'id', c: 'x', a: Object.create(null) })",
        "({ t: 'id', c: 'x', a: { f() {} } })",
        "({ t: 'id', c: 'x', a: { s: 'A'.repeat(65536) } })",
        "({ t: 'id', c: 'x', a: (() => { let v = 1; for (let i = 0; i < 70; i++) v = [v]; return v; })() })",
        "({ t: 'id', c: 'x', b: 'AAAA' })",
        "({ t: 'id', c: 5, a: {} })",
        "({ c: 'x', a: {} })",
        "({ t: 7, c: 'x' })",
        "'text'",
        "null",
        "[ 'id', 'x', {} ]",
    };
    for (const char* code : cases) EXPECT_FALSE(wvl::detail::read_plain_message(run(code))) << code;
}

TEST_F(MessageReading, ReaderSurvivesANewContext) {
    // WebKit may hand messages in a new context: the reader is made there.
    for (int round = 0; round < 3; ++round) {
        auto other = base::GRef<JSCContext>::adopt(jsc_context_new());
        // The value is declared after its context and so is released before it, in each round.
        auto m = base::GRef<JSCValue>::adopt(
            jsc_context_evaluate(other.get(), "({ t: 'id', c: 'x', a: { n: 1 } })", -1));
        auto read = wvl::detail::read_plain_message(m.get());
        ASSERT_TRUE(read);
        EXPECT_EQ(fast(*read), "id|x|{1:n=#" + std::to_string(0x3FF0000000000000ull) + ",}");
    }
    // The contexts of the rounds are released by now, so the reader must serve the fixture's own
    // context again.
    auto read = wvl::detail::read_plain_message(run("({ t: 'id', c: 'y' })"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, "y");
}

TEST_F(MessageReading, JsonTextsThatAreNotJson) {
    for (const char* text : {"", "[", "[1,]", "{\"a\":}", "nul", "[1] 2"})
        EXPECT_FALSE(wvl::detail::arg_from_json_text(text)) << text;
    // z stays ahead of a, so members are not sorted, and the escaped NUL becomes one real byte.
    // The expected text adds that byte through std::string(1, '\0'), because a plain literal would
    // end there.
    auto v = wvl::detail::arg_from_json_text(R"({"z":[1,{"y":null}],"a":"\u0000"})");
    ASSERT_TRUE(v);
    EXPECT_EQ(describe(*v), "{1:z=[#" + std::to_string(0x3FF0000000000000ull) + ",{1:y=N,},],1:a=S1:" +
                                std::string(1, '\0') + ",}");
}

TEST_F(MessageReading, DecodedMembersGiveTheSameText) {
    // The bytes depend only on n and seed, so each case is repeatable. For the sizes used the
    // product stays below 2^53 and is exact before the shift takes its top byte.
    run("globalThis.bytes = (n, seed) => { const b = new Uint8Array(n);"
        " for (let i = 0; i < n; i++) b[i] = ((i + seed) * 2654435761) >>> 24; return b; };"
        "globalThis.b64 = (n, seed) => bytes(n, seed).toBase64();");
    // Stops early if the engine has no toBase64, without which the b64 cases could not run.
    ASSERT_TRUE(jsc_value_is_string(run("b64(4, 0)")));
    struct Case {
        const char* code;
        bool decoded;  // the member `data` keeps the engine's bytes
    };
    // The three long sizes leave 1, 2 and 0 bytes after the last full group of three, so they
    // cover two, one and no padding signs.
    const Case cases[] = {
        {"({ data: b64(1 << 20, 1), total: 3 })", true},
        {"({ data: b64((1 << 20) + 1, 2) })", true},
        {"({ data: b64((1 << 20) + 2, 3) })", true},
        {"({ data: b64(1000, 4) })", false},                  // short: plain text
        {"({ data: b64(1 << 20, 5) + ' ' })", false},         // not canonical
        {"({ data: b64(1 << 20, 6).replace(/.$/, 'B') })", false},  // bits beyond the last byte
        {"({ data: 'é'.repeat(70000) })", false},
        {"({ inner: { data: b64(1 << 20, 7) } })", false},    // only the object's own members
    };
    for (const auto& c : cases) {
        JSCValue* args = run(c.code);
        auto plain = wvl::detail::arg_from_js(args);
        auto kept = wvl::detail::arg_from_js(args, true);
        ASSERT_TRUE(plain && kept) << c.code;
        const ArgValue* data = kept->find("data");
        // For the nested case find gives null, as the outer object has no data member, and that
        // counts as not decoded.
        EXPECT_EQ(data != nullptr && data->text_is_decoded, c.decoded) << c.code;
        if (c.decoded) {
            auto length = jsc_value_to_double(member(member(args, "data"), "length"));
            // Base64 writes 4 characters for each group of 3 bytes begun: 1048576 bytes make
            // 349526 groups and 1398104 characters. A match shows that the text holds the bytes
            // and not the base64.
            EXPECT_EQ(static_cast<double>((data->text.size() + 2) / 3 * 4), length) << c.code;
        }
        // Must come before the comparison, since until then a kept member holds raw bytes and
        // describe() marks it with !.
        wvl::detail::make_member_texts(*kept);
        EXPECT_EQ(describe(*kept), describe(*plain)) << c.code;
    }
}

}  // namespace
