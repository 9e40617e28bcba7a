// The shared sign-in record: its rules, its stored text and its reader.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "shared_signin/record.hpp"
#include "shared_signin/record_reader.hpp"

namespace {

using shared_signin::SharedRecord;

const std::string kToken = "abcdefghij.KLMNOP-0123456789+/=_~ABCDEFG";  // 40 bytes

TEST(SharedRecord, CreateAppliesTheRulesToTheTextsAsPassed) {
    struct Case {
        std::string user_id, token;
        bool valid;
    };
    const Case cases[] = {
        {"u_42", kToken, true},
        {std::string(64, 'a'), kToken, true},
        {std::string(65, 'a'), kToken, false},
        {"", kToken, false},
        {"Az09_-", kToken, true},
        {"u.42", kToken, false},
        {"u 42", kToken, false},
        {"u\xC3\xA9", kToken, false},
        {"u_42 ", kToken, false},  // no trimming
        {"u_42", std::string(16, 't'), true},
        {"u_42", std::string(4096, 't'), true},
        {"u_42", std::string(15, 't'), false},
        {"u_42", std::string(4097, 't'), false},
        {"u_42", "0123456789abcdef+/=~.-_", true},
        {"u_42", "0123456789abcdef ", false},
        {"u_42", "0123456789abcdef%", false},
        {"u_42", "0123456789abcdef:", false},
        {"u_42", "0123456789abcdef\n", false},
        {"u_42", " 0123456789abcdef", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user_id + " / " + c.token);
        const auto before = shared_signin::now_ms();
        auto record = SharedRecord::create(c.user_id, c.token);
        ASSERT_EQ(record.has_value(), c.valid);
        if (!record) continue;
        EXPECT_EQ(record->v, 1);
        EXPECT_EQ(record->user_id, c.user_id);
        EXPECT_EQ(record->refresh_token, c.token);
        EXPECT_GE(record->updated_at, before);
        EXPECT_LE(record->updated_at, shared_signin::now_ms());
    }
}

TEST(SharedRecord, TokenAlphabet) {
    EXPECT_FALSE(shared_signin::token_has_bad_char(""));
    EXPECT_FALSE(shared_signin::token_has_bad_char("AZaz09+-./=_~"));
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool good = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          std::string_view("+-./=_~").find(c) != std::string_view::npos;
        EXPECT_EQ(shared_signin::token_has_bad_char(std::string("ab") + c), !good) << b;
    }
}

TEST(SharedRecord, StoredTextIsByteExact) {
    SharedRecord r{1, "u_42", kToken, 1700000000000};
    const std::string text = r.to_json();
    EXPECT_EQ(text, "{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":\"" + kToken + "\",\"updated_at\":1700000000000}");
    EXPECT_EQ(text.size(), 110u);

    r.updated_at = -5;
    EXPECT_EQ(r.to_json(), "{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":\"" + kToken + "\",\"updated_at\":-5}");
    r.updated_at = INT64_MIN;
    EXPECT_NE(r.to_json().find("\"updated_at\":-9223372036854775808}"), std::string::npos);

    // Texts that would need escapes are escaped (a valid record never has them).
    SharedRecord odd{1, "a\"b\\c/\n\x01", kToken, 0};
    EXPECT_NE(odd.to_json().find("\"user_id\":\"a\\\"b\\\\c/\\n\\u0001\""), std::string::npos);
}

TEST(SharedRecord, NowMsFollowsTheWallClock) {
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    EXPECT_NEAR(static_cast<double>(shared_signin::now_ms()), static_cast<double>(wall), 1000.0);
}

struct ReadCase {
    std::string text;
    bool usable;
    std::int64_t updated_at = 0;
};

std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(SharedRecordReader, AcceptedAndUnusableForms) {
    const std::string t = "\"" + kToken + "\"";
    const ReadCase cases[] = {
        // Object form.
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":" + t + ",\"updated_at\":7}", true, 7},
        {"{\"refresh_token\":" + t + ",\"user_id\":\"u_42\",\"v\":1}", true, 0},
        {"{\"refresh_token\":" + t + ",\"x\":{\"a\":[1,2e5,null,true,\"s\"]},\"user_id\":\"u_42\",\"v\":1}", true, 0},
        {"{\"refresh_token\":" + t + ",\"user_id\":\"u_42\",\"v\":1,\"v\":1}", false},
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":" + t + ",\"user_id\":\"u_42\"}", false},
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":" + t + ",\"updated_at\":1,\"updated_at\":1}", false},
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":" + t + ",\"extra\":1,\"extra\":2}", true, 0},
        {" \t\r\n{ \"v\" : 1 , \"user_id\" : \"u_42\" , \"refresh_token\" : " + t + " } \n\t", true, 0},
        {"{\"\\u0076\":1,\"user_\\u0069d\":\"u\\u005f42\",\"refresh_token\":" + t + "}", true, 0},
        {"{\"V\":1,\"user_id\":\"u_42\",\"refresh_token\":" + t + "}", false},  // names are case-sensitive
        {"{\"user_id\":\"u_42\",\"refresh_token\":" + t + "}", false},
        {"{\"v\":1,\"refresh_token\":" + t + "}", false},
        {"{\"v\":1,\"user_id\":\"u_42\"}", false},
        // Integer kinds and ranges.
        {"{\"v\":2,\"user_id\":\"u_42\",\"refresh_token\":" + t + "}", false},
        {"{\"v\":256,\"user_id\":\"u_42\",\"refresh_token\":" + t + "}", false},
        {"{\"v\":1.0,\"user_id\":\"u_42\",\"refresh_token\":" + t + "}", false},
        {"{\"v\":1e0,\"user_id\":\"u_42\",\"refresh_token\":" + t + "}", false},
        {"{\"v\":-1,\"user_id\":\"u_42\",\"refresh_token\":" + t + "}", false},
        {"{\"v\":01,\"user_id\":\"u_42\",\"refresh_token\":" + t + "}", false},
        {"{\"v\":\"1\",\"user_id\":\"u_42\",\"refresh_token\":" + t + "}", false},
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":" + t + ",\"updated_at\":-5}", true, -5},
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":" + t + ",\"updated_at\":9223372036854775807}", true,
         INT64_MAX},
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":" + t + ",\"updated_at\":-9223372036854775808}", true,
         INT64_MIN},
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":" + t + ",\"updated_at\":9223372036854775808}", false},
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":" + t + ",\"updated_at\":-9223372036854775809}", false},
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":" + t + ",\"updated_at\":1.5}", false},
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":" + t + ",\"updated_at\":-0}", false},
        // Null for any member.
        {"{\"v\":null,\"user_id\":\"u_42\",\"refresh_token\":" + t + "}", false},
        {"{\"v\":1,\"user_id\":null,\"refresh_token\":" + t + "}", false},
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":null}", false},
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":" + t + ",\"updated_at\":null}", false},
        // Array form.
        {"[1,\"u_42\"," + t + "]", true, 0},
        {"[1,\"u_42\"," + t + ",12]", true, 12},
        {"[ 1 , \"u_42\" , " + t + " , 12 ]", true, 12},
        {"[1,\"u_42\"]", false},
        {"[1,\"u_42\"," + t + ",12,13]", false},
        {"[1,\"u_42\"," + t + ",]", false},
        {"[]", false},
        {"[1,\"u_42\"," + t + ",null]", false},
        // The validity rules after reading.
        {"{\"v\":1,\"user_id\":\"u.42\",\"refresh_token\":" + t + "}", false},
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":\"short\"}", false},
        {"{\"v\":1,\"user_id\":\"u_\\u00e9\",\"refresh_token\":" + t + "}", false},
        // After the value only white space.
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":" + t + "}\n", true, 0},
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":" + t + "}x", false},
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":" + t + "}{}", false},
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":" + t + "}\f", false},
        // Other text.
        {"", false},
        {"   ", false},
        {"null", false},
        {"1", false},
        {"\"text\"", false},
        {"not json", false},
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":" + t + ",}", false},
        {"{\"v\":1,\"user_id\":\"u\t42\",\"refresh_token\":" + t + "}", false},
        {"{\"v\":1,\"user_id\":\"\\ud800\",\"refresh_token\":" + t + "}", false},
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":" + t + ",\"x\":\"\\q\"}", false},
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":" + t + ",\"x\":1.}", false},
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":" + t + ",\"x\":tru}", false},
        // Nesting, the record's own object counted.
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":" + t + ",\"x\":" + nested(127) + "}", true, 0},
        {"{\"v\":1,\"user_id\":\"u_42\",\"refresh_token\":" + t + ",\"x\":" + nested(128) + "}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 200));
        auto record = shared_signin::read_shared_record(c.text);
        ASSERT_EQ(record.has_value(), c.usable);
        if (!record) continue;
        EXPECT_EQ(record->v, 1);
        EXPECT_EQ(record->user_id, "u_42");
        EXPECT_EQ(record->refresh_token, kToken);
        EXPECT_EQ(record->updated_at, c.updated_at);
    }
}

TEST(SharedRecordReader, ReadsWhatTheWriterWrote) {
    auto made = SharedRecord::create("Zz-9_", std::string(4096, '~'));
    ASSERT_TRUE(made);
    auto read = shared_signin::read_shared_record(made->to_json());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->user_id, made->user_id);
    EXPECT_EQ(read->refresh_token, made->refresh_token);
    EXPECT_EQ(read->updated_at, made->updated_at);
    EXPECT_FALSE(shared_signin::read_shared_record(std::string("{\"v\":1,\"user_id\":\"u\xff\"}")));
}

}  // namespace
