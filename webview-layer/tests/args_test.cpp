/*
 * Checks how command arguments held as ArgValue trees are read into strings, doubles and unsigned
 * 64-bit integers, down to the exact wording of the errors. Small builders make a value of a given
 * kind; the tests put it in an object under a key and hand that to a reader with the command name
 * cmd. Expected errors are built from prefix(key) plus a reason, so the key given to prefix must
 * be the one given to the reader. The tests share no state and can run in any order.
 */
#include "args.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using wvl::detail::ArgValue;
using Kind = ArgValue::Kind;

ArgValue str(std::string s) {
    ArgValue v;
    v.kind = Kind::String;
    v.text = std::move(s);
    return v;
}
ArgValue num(double d) {
    ArgValue v;
    v.kind = Kind::Number;
    v.number = d;
    return v;
}
ArgValue boolean(bool b) {
    ArgValue v;
    v.kind = Kind::Bool;
    v.boolean = b;
    return v;
}
// Sets the kind and leaves the payload fields at their defaults, which is enough where the
// expected result depends on the kind alone.
ArgValue of(Kind k) {
    ArgValue v;
    v.kind = k;
    return v;
}
// The members are a vector of pairs, so their order and repeated keys survive; the test of find
// relies on both.
ArgValue object(std::vector<std::pair<std::string, ArgValue>> members) {
    ArgValue v;
    v.kind = Kind::Object;
    v.members = std::move(members);
    return v;
}
// Passed in place of the whole argument object, not as one of its members, so there is no key to
// look up in it.
ArgValue bytes() {
    ArgValue v;
    v.kind = Kind::Bytes;
    v.text = "\x01\x02";
    return v;
}

std::string prefix(const char* key) { return std::string("invalid args `") + key + "` for command `cmd`: "; }

TEST(ArgValue, FindTakesTheLastMemberOfAnObject) {
    // The key a is there twice, first with 1 and then with 3, and find must give the later one.
    // Keys are compared with case, so A is absent.
    ArgValue args = object({{"a", num(1)}, {"b", num(2)}, {"a", num(3)}});
    ASSERT_NE(args.find("a"), nullptr);
    EXPECT_EQ(args.find("a")->number, 3);
    EXPECT_EQ(args.find("c"), nullptr);
    EXPECT_EQ(args.find("A"), nullptr);
    // A value that is not an object has no members, even when its own text equals the key.
    EXPECT_EQ(str("a").find("a"), nullptr);
}

TEST(ReadString, GivesTheTextOrTheExactError) {
    // This object needs a name: the string read from it points into its text, and would dangle if
    // the object were a temporary.
    ArgValue ok = object({{"text", str("hello")}});
    auto r = wvl::detail::read_string(ok, "cmd", "text");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), "hello");
    EXPECT_EQ(r.value().data(), ok.find("text")->text.data());  // no copy

    struct Case { ArgValue value; const char* reason; };
    // Numbers are worded by value: 5 and -3 are integers, -0.0 loses its sign and reads as 0, and
    // 2.5 is a floating point. 1e21 is whole but beyond the 64-bit integers, so it is written out
    // as a floating point ending in .0. NaN is reported as null.
    const Case cases[] = {
        {of(Kind::Null), "invalid type: null, expected a string"},
        {boolean(true), "invalid type: boolean `true`, expected a string"},
        {boolean(false), "invalid type: boolean `false`, expected a string"},
        {of(Kind::Object), "invalid type: map, expected a string"},
        {of(Kind::Array), "invalid type: sequence, expected a string"},
        {num(5), "invalid type: integer `5`, expected a string"},
        {num(-0.0), "invalid type: integer `0`, expected a string"},
        {num(-3), "invalid type: integer `-3`, expected a string"},
        {num(2.5), "invalid type: floating point `2.5`, expected a string"},
        {num(1e21), "invalid type: floating point `1000000000000000000000.0`, expected a string"},
        {num(std::nan("")), "invalid type: null, expected a string"},
    };
    for (const Case& c : cases) {
        auto e = wvl::detail::read_string(object({{"text", c.value}}), "cmd", "text");
        ASSERT_FALSE(e.ok()) << c.reason;
        EXPECT_EQ(e.error(), prefix("text") + c.reason);
    }
}

TEST(ReadString, AbsentKeyAndBytePayload) {
    // A key that is not there, one holding undefined and one differing in case all count as
    // missing and give the same text.
    const std::string missing = prefix("text") + "command cmd missing required key text";
    EXPECT_EQ(wvl::detail::read_string(object({}), "cmd", "text").error(), missing);
    EXPECT_EQ(wvl::detail::read_string(object({{"text", of(Kind::Undefined)}}), "cmd", "text").error(), missing);
    EXPECT_EQ(wvl::detail::read_string(object({{"Text", str("x")}}), "cmd", "text").error(), missing);

    // A bytes payload is an error for the optional readers too; it is not taken for an absent key.
    const std::string payload =
        prefix("text") + "command cmd expected a value for key text but the IPC call used a bytes payload";
    EXPECT_EQ(wvl::detail::read_string(bytes(), "cmd", "text").error(), payload);
    EXPECT_EQ(wvl::detail::read_opt_string(bytes(), "cmd", "text").error(), payload);
    EXPECT_EQ(wvl::detail::read_opt_number(bytes(), "cmd", "text").error(), payload);
    EXPECT_EQ(wvl::detail::read_opt_u64(bytes(), "cmd", "text").error(), payload);
}

TEST(ReadOptional, AbsentUndefinedAndNullGiveNone) {
    // None is a success holding nullopt. This differs from read_string, which fails on all three
    // of these inputs.
    for (const ArgValue& args : {object({}), object({{"k", of(Kind::Null)}}), object({{"k", of(Kind::Undefined)}})}) {
        EXPECT_EQ(wvl::detail::read_opt_string(args, "cmd", "k").value(), std::nullopt);
        EXPECT_EQ(wvl::detail::read_opt_number(args, "cmd", "k").value(), std::nullopt);
        EXPECT_EQ(wvl::detail::read_opt_u64(args, "cmd", "k").value(), std::nullopt);
    }
    // An empty string is a value, not none. Optional covers absence and null only, so a value of
    // the wrong type still fails below.
    EXPECT_EQ(wvl::detail::read_opt_string(object({{"k", str("")}}), "cmd", "k").value(), std::optional<std::string>(""));
    EXPECT_EQ(wvl::detail::read_opt_string(object({{"k", num(1)}}), "cmd", "k").error(),
              prefix("k") + "invalid type: integer `1`, expected a string");
}

TEST(ReadOptNumber, AnyFiniteNumber) {
    // The result is compared exactly, so no rounding is allowed, from the smallest subnormal
    // (-5e-324) up to 1e300.
    for (double d : {0.0, -1.5, 800.0, 1e300, -5e-324}) {
        auto r = wvl::detail::read_opt_number(object({{"rate", num(d)}}), "cmd", "rate");
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value(), d);
    }
    // A non-finite number travels as JSON null.
    EXPECT_EQ(wvl::detail::read_opt_number(object({{"rate", num(INFINITY)}}), "cmd", "rate").value(), std::nullopt);
    // Digits inside a string are not parsed as a number.
    EXPECT_EQ(wvl::detail::read_opt_number(object({{"rate", str("800")}}), "cmd", "rate").error(),
              prefix("rate") + "invalid type: string \"800\", expected f64");
    // The offending string is quoted with escapes. The input has five characters (a, quote, b,
    // backslash, newline), and the message shows eight between its quotes, since the last two and
    // the quote take two each.
    EXPECT_EQ(wvl::detail::read_opt_number(object({{"rate", str("a\"b\\\n")}}), "cmd", "rate").error(),
              prefix("rate") + "invalid type: string \"a\\\"b\\\\\\n\", expected f64");
    EXPECT_EQ(wvl::detail::read_opt_number(object({{"rate", boolean(false)}}), "cmd", "rate").error(),
              prefix("rate") + "invalid type: boolean `false`, expected f64");
}

TEST(ReadOptU64, IntegersWithoutFractionOrExponent) {
    struct Ok { double in; std::uint64_t out; };
    // The last input is 2^64 - 2048, the largest double below 2^64, so the top of the range must
    // convert without loss.
    const Ok oks[] = {{0, 0}, {-0.0, 0}, {1000, 1000},
                      {18446744073709549568.0, 18446744073709549568ull}};
    for (const Ok& c : oks) {
        auto r = wvl::detail::read_opt_u64(object({{"total", num(c.in)}}), "cmd", "total");
        ASSERT_TRUE(r.ok()) << c.in;
        EXPECT_EQ(r.value(), c.out);
    }

    struct Bad { ArgValue value; const char* reason; };
    // The wording depends on the range. A whole negative number down to -2^63 is an integer with
    // an invalid value. Below that, as with -1e19, or from 2^64 up, it is a floating point of an
    // invalid type. The range has to be checked before converting, as casting a double of 2^64 or
    // more to uint64_t is undefined.
    const Bad bads[] = {
        {num(12.5), "invalid type: floating point `12.5`, expected u64"},
        {num(-1), "invalid value: integer `-1`, expected u64"},
        {num(-9223372036854775808.0), "invalid value: integer `-9223372036854775808`, expected u64"},
        {num(-1e19), "invalid type: floating point `-10000000000000000000.0`, expected u64"},
        {num(18446744073709551616.0), "invalid type: floating point `18446744073709551616.0`, expected u64"},
        {num(1e21), "invalid type: floating point `1000000000000000000000.0`, expected u64"},
        {num(0.1), "invalid type: floating point `0.1`, expected u64"},
        {str("800"), "invalid type: string \"800\", expected u64"},
        {boolean(true), "invalid type: boolean `true`, expected u64"},
        {of(Kind::Object), "invalid type: map, expected u64"},
        {of(Kind::Array), "invalid type: sequence, expected u64"},
    };
    for (const Bad& c : bads) {
        auto e = wvl::detail::read_opt_u64(object({{"total", c.value}}), "cmd", "total");
        ASSERT_FALSE(e.ok()) << c.reason;
        EXPECT_EQ(e.error(), prefix("total") + c.reason);
    }
}

}  // namespace
