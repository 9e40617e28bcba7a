// Long string arguments: base64 text read through the engine's decoder must
// give exactly the text that the engine's own UTF-8 conversion gives, and
// anything that is not canonical base64 must take the UTF-8 way.
#include "ipc_args.hpp"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <random>
#include <string>
#include <vector>

#include "base/gobj.hpp"
#include "js_context_test.hpp"

namespace {

using wvl::detail::ArgValue;
using Kind = ArgValue::Kind;

// Compares the text that arg_from_js yields with the engine's own conversion. The script function
// source gives the same bytes for the same n, so an expression may call it twice and join slices
// of one text.
class ArgStrings : public JsContextTest {
protected:
    void SetUp() override {
        // Bytes 0..255 in a scrambled order, so that every letter shows up.
        run("globalThis.source = (n) => { const b = new Uint8Array(n);"
            " for (let i = 0; i < n; i++) b[i] = (i * 2654435761 + (i >> 8)) >>> 24; return b; };");
    }
    // The engine's UTF-8 of a string value, each lone surrogate read as
    // U+FFFD (the engine's own conversion would end there): what the
    // argument must hold.
    static std::string utf8(JSCValue* v) {
        // Replaces lone surrogates with U+FFFD inside the engine, before the conversion to bytes.
        auto whole = base::GRef<JSCValue>::adopt(
            jsc_context_evaluate(jsc_value_get_context(v), "(s) => s.toWellFormed()", -1));
        auto text = base::GRef<JSCValue>::adopt(
            jsc_value_function_call(whole.get(), JSC_TYPE_VALUE, v, G_TYPE_NONE));
        base::handle<GBytes, g_bytes_unref> bytes(jsc_value_to_string_as_bytes(text.get()));
        gsize size = 0;
        auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
        // g_bytes_get_data gives null for empty data, and a std::string may not be built from a
        // null pointer.
        return std::string(data ? data : "", size);
    }
    // Returns an empty string after a failed conversion, so that the caller's comparison can still
    // run.
    static std::string text_of(JSCValue* v) {
        auto arg = wvl::detail::arg_from_js(v);
        EXPECT_TRUE(arg);
        if (!arg) return {};
        EXPECT_EQ(arg->kind, Kind::String);
        return arg->text;
    }
    // Checks two separate things: whether long_base64_bytes accepts the value, and that the text
    // is the same whichever way it took.
    void expect_same_text(const std::string& code, bool canonical) {
        JSCValue* v = run(code);
        ASSERT_TRUE(jsc_value_is_string(v)) << code;
        EXPECT_EQ(wvl::detail::long_base64_bytes(v).has_value(), canonical) << code;
        std::string want = utf8(v);
        EXPECT_EQ(text_of(v), want) << code;
    }
};

TEST_F(ArgStrings, CanonicalTextIsDecodedByTheEngineAndWrittenBackUnchanged) {
    // Sizes with no, two and one padding characters, around the threshold.
    for (int n : {49152, 49153, 49154, 65536, 65537, 65538, 1 << 20, (1 << 20) + 1}) {
        // 49152 bytes are 16384 groups of three and need no padding; 49153 leave one byte over and
        // end in "==", 49154 leave two and end in "=".
        std::string code = "source(" + std::to_string(n) + ").toBase64()";
        JSCValue* v = run(code);
        auto decoded = wvl::detail::long_base64_bytes(v);
        ASSERT_TRUE(decoded) << n;
        std::string want = utf8(v);
        gsize size = 0;
        // GLib's decoder serves as an independent reference for the bytes.
        base::handle<guchar, g_free> ref(g_base64_decode(want.c_str(), &size));
        // The bytes need their own check: equal text alone would not show that the decoder was
        // used.
        EXPECT_EQ(decoded->bytes, std::string_view(reinterpret_cast<const char*>(ref.get()), size)) << n;
        EXPECT_EQ(text_of(v), want) << n;
    }
}

TEST_F(ArgStrings, AnythingButCanonicalTextTakesTheUtf8Way) {
    // 60000 bytes are 20000 groups of three, each written as four letters.
    const std::string s = "source(60000).toBase64()";  // 80000 letters, no padding
    struct Case {
        const char* what;
        std::string code;
    };
    // Most edits replace as many UTF-16 units as they insert, so the length stays 80000 and cannot
    // give them away; the surrogate pair takes two units, hence slice(4002). In "QR==" the R
    // stands for 010001, whose low four bits belong to no byte. Decoded and written back it would
    // read "QQ==", so it has to go the UTF-8 way. In "QUJ=" the same holds for the low two bits of
    // J.
    const std::vector<Case> cases = {
        {"white space inside", "(" + s + ").slice(0, 4000) + ' ' + (" + s + ").slice(4001)"},
        {"line feed", "(" + s + ").slice(0, 4000) + '\\n' + (" + s + ").slice(4001)"},
        {"form feed", "(" + s + ").slice(0, 4000) + '\\f' + (" + s + ").slice(4001)"},
        {"white space at the end", "(" + s + ").slice(0, -4) + 'QUJ '"},
        {"url letters", "(" + s + ").slice(0, 4000) + '-' + (" + s + ").slice(4001)"},
        {"'=' inside", "(" + s + ").slice(0, 4000) + '=' + (" + s + ").slice(4001)"},
        {"three '='", "(" + s + ").slice(0, -4) + 'Q==='"},
        {"bits after the last byte", "(" + s + ").slice(0, -4) + 'QR=='"},
        {"bits after the last two bytes", "(" + s + ").slice(0, -4) + 'QUJ='"},
        {"length not a multiple of four", "(" + s + ").slice(1)"},
        {"a NUL character", "(" + s + ").slice(0, 4000) + '\\0' + (" + s + ").slice(4001)"},
        {"Latin-1 letter", "(" + s + ").slice(0, 4000) + '\\u00e9' + (" + s + ").slice(4001)"},
        {"wide character", "(" + s + ").slice(0, 4000) + '\\u2028' + (" + s + ").slice(4001)"},
        {"surrogate pair", "(" + s + ").slice(0, 4000) + '\\ud83d\\ude00' + (" + s + ").slice(4002)"},
        {"lone surrogate", "(" + s + ").slice(0, 4000) + '\\ud800' + (" + s + ").slice(4001)"},
        {"no letters at all", "'\\u00ff'.repeat(80000)"},
    };
    for (const Case& c : cases) {
        // Names the case in failures reported from inside the helper.
        SCOPED_TRACE(c.what);
        expect_same_text(c.code, false);
    }
    SCOPED_TRACE("the unchanged text");
    // The counterpart to the cases above: the unedited text is accepted, and so are "QQ==" and
    // "QUE=", whose spare bits are zero.
    expect_same_text(s, true);
    expect_same_text("(" + s + ").slice(0, -4) + 'QQ=='", true);
    expect_same_text("(" + s + ").slice(0, -4) + 'QUE='", true);
}

TEST_F(ArgStrings, ShortStringsAndMembersKeepTheirText) {
    // Canonical base64, but far too short for the decoder, so false is expected here and for the
    // 4000 letters of the next line.
    expect_same_text("'QUJD'", false);
    expect_same_text("source(3000).toBase64()", false);
    expect_same_text("'h\\u00e9llo \\u2028 \\ud83d\\ude00'", false);
    // A long base64 text must also come through whole as a member of an object; data holds the
    // same text made separately for comparison.
    JSCValue* args = run("({ name: 'x', data: source(300000).toBase64() })");
    JSCValue* data = run("(" + std::string("source(300000).toBase64()") + ")");
    auto arg = wvl::detail::arg_from_js(args);
    ASSERT_TRUE(arg);
    ASSERT_EQ(arg->kind, Kind::Object);
    const ArgValue* member = arg->find("data");
    // Stops here when the member is missing, before the pointer is used.
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->kind, Kind::String);
    EXPECT_EQ(member->text, utf8(data));
}

// Short strings and member names are read whole: a NUL stays, a lone
// surrogate reads as U+FFFD, and neither ends the text early.
TEST_F(ArgStrings, NulAndLoneSurrogatesNeverCutAStringOrAName) {
    const std::string fffd = "\xEF\xBF\xBD";
    // The code holds escapes that the engine evaluates, so the NUL arises in the script. The
    // expected text with a NUL needs an explicit length, as a plain literal would end at it.
    struct Case { const char* code; std::string text; };
    const Case cases[] = {
        {"'a\\0b'", std::string("a\0b", 3)},
        {"'tts_available\\ud800zz'", "tts_available" + fffd + "zz"},
        {"'\\udc00'", fffd},
        {"'x\\ud83d\\ude00\\ud83d'", "x\xF0\x9F\x98\x80" + fffd},
        {"''", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(run(c.code)), c.text) << c.code;

    // Cut at its NUL, the first name would become "text" and collide with the third member; the
    // lookup at the end must still find "whole".
    auto arg = wvl::detail::arg_from_js(run("({ 'text\\0x': 'cut', 'k\\ud800': 1, text: 'whole' })"));
    ASSERT_TRUE(arg);
    ASSERT_EQ(arg->members.size(), 3u);
    EXPECT_EQ(arg->members[0].first, std::string("text\0x", 6));
    EXPECT_EQ(arg->members[1].first, "k" + fffd);
    EXPECT_EQ(arg->members[2].first, "text");
    ASSERT_NE(arg->find("text"), nullptr);
    EXPECT_EQ(arg->find("text")->text, "whole");
}

TEST_F(ArgStrings, RandomChangesNeverAlterTheText) {
    // 70000 bytes give 93336 letters, the last two of them padding.
    run("globalThis.base = source(70000).toBase64();");
    // Some of these keep the text valid base64 ("'Q'", "'/'", "'+'") and some change its length
    // ("''", "'AA'"), so the loop compares just the text and not which way it took.
    const std::vector<std::string> replacements = {"' '", "'\\t'", "'\\r'", "'\\f'", "'='", "'=='", "'-'", "'_'",
                                                   "'.'", "'\\0'", "'\\u0080'", "'\\u00ff'", "'\\u0100'",
                                                   "'\\ud800'", "'AA'", "''", "'Q'", "'/'", "'+'"};
    // A fixed seed makes the same 200 edits on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        // At most 93332, so the replaced character lies before the padding.
        int at = static_cast<int>(rng() % 93333);
        const std::string& with = replacements[rng() % replacements.size()];
        std::string code = "base.slice(0, " + std::to_string(at) + ") + " + with + " + base.slice(" +
                           std::to_string(at + 1) + ")";
        JSCValue* v = run(code);
        ASSERT_EQ(text_of(v), utf8(v)) << code;
    }
}

// Needs no script engine, since the encoder takes plain bytes. Lengths 0 to 2999 cover empty input
// and all three remainders modulo 3, hence each form of padding.
TEST(EncodeBase64Canonical, AgreesWithGlib) {
    std::mt19937 rng(11);
    for (std::size_t n = 0; n < 3000; ++n) {
        std::string bytes(n, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        std::string out;
        wvl::detail::encode_base64_canonical(reinterpret_cast<const unsigned char*>(bytes.data()), n, out);
        base::GStr want(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), n));
        ASSERT_EQ(out, want.get()) << n;
    }
}

}  // namespace
