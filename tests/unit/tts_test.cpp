// Speech: the mapping of the page's text, rate and language onto the speech
// tool's arguments, and finding the tool through `which` within its bound.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "common/child_process.hpp"
#include "commands/speech_args.hpp"
#include "commands/tts.hpp"

using quennet::cut_utterance;
using quennet::find_speech_tool;
using quennet::is_blank;
using quennet::language_option;
using quennet::rate_option;
using quennet::speech_rate;
using quennet::start_child;
using quennet::wait_child_bounded;

namespace {

TEST(SpeechArgs, RateMapping) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> rate;
        int option;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 0}, {1.0, 0},   {0.5, -50}, {1.5, 50},  {0.0, -90},  {-3.0, -90}, {0.1, -90},
        {0.05, -90},       {2.0, 100}, {10.0, 100}, {1e300, 100}, {-1e300, -90}, {inf, 100}, {-inf, -90},
        {1.125, 13}, {0.875, -13},  // exact halves round away from zero
        {1.234, 23}, {0.123, -88},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rate_option(speech_rate(c.rate)), c.option) << (c.rate ? std::to_string(*c.rate) : "none");
}

TEST(SpeechArgs, LanguageCode) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"fa-IR", "fa"}, {"en_US", "en"}, {"de", "de"}, {"", ""}, {"-x", ""}, {"_x", ""}, {"zh-Hant-TW", "zh"},
        {"pt_BR-x", "pt"},
    };
    for (const auto& [lang, code] : cases) EXPECT_EQ(language_option(lang), code) << lang;
}

std::string repeat(std::string_view unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
}

TEST(SpeechArgs, UtteranceIsCutByScalarValues) {
    EXPECT_EQ(cut_utterance(repeat("a", 401)), repeat("a", 400));
    EXPECT_EQ(cut_utterance(repeat("a", 400)), repeat("a", 400));
    // Astral characters count once each, whatever their UTF-8 or UTF-16 length.
    EXPECT_EQ(cut_utterance(repeat("\xF0\x9F\x98\x80", 400)), repeat("\xF0\x9F\x98\x80", 400));
    EXPECT_EQ(cut_utterance(repeat("\xF0\x9F\x98\x80", 401)), repeat("\xF0\x9F\x98\x80", 400));
    // A combining mark counts on its own: 200 x (e + U+0301) is 400 scalars.
    EXPECT_EQ(cut_utterance(repeat("e\xCC\x81", 201)), repeat("e\xCC\x81", 200));
    EXPECT_EQ(cut_utterance(repeat("\xD8\xB3", 450)), repeat("\xD8\xB3", 400));
    EXPECT_EQ(cut_utterance(""), "");
}

TEST(SpeechArgs, BlankIsUnicodeWhiteSpace) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {" \t\n\r\v\f", true},
        {"\xC2\xA0\xE3\x80\x80\xE2\x80\xA8\xE2\x80\x8A\xC2\x85", true},  // NBSP, ideographic space, LS, hair space, NEL
        {"\xE2\x80\x8B", false},  // zero-width space is not white space
        {"\xEF\xBB\xBF", false},  // nor is the byte-order mark
        {"  a  ", false},
        {"-", false},
    };
    for (const auto& [text, blank] : cases) EXPECT_EQ(is_blank(text), blank) << testing::PrintToString(text);
}

// A directory on PATH holding one `which` script with the given body.
class FakeWhich : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pq-which-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        const char* path = std::getenv("PATH");
        old_path_ = path ? path : "";
        setenv("PATH", (dir_ + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        unlink((dir_ + "/which").c_str());
        rmdir(dir_.c_str());
    }
    void which_script(const std::string& body) {
        std::string file = dir_ + "/which";
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        chmod(file.c_str(), 0755);
    }
    std::string dir_, old_path_;
};

TEST_F(FakeWhich, ToolIsFoundOnlyOnExitZero) {
    which_script("test \"$1\" = spd-say && echo /usr/bin/spd-say && exit 0; exit 3");
    EXPECT_EQ(find_speech_tool(), std::optional<std::string>("spd-say"));
    which_script("exit 1");
    EXPECT_EQ(find_speech_tool(), std::nullopt);
    which_script("kill -9 $$");
    EXPECT_EQ(find_speech_tool(), std::nullopt);
}

TEST_F(FakeWhich, HangingWhichIsKilledAtTheBound) {
    which_script("exec sleep 30");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(find_speech_tool(), std::nullopt);
    // The bound is 2 s; anything far below the tool's 30 s shows it holds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(ChildProcess, StartFailuresAreThePageTexts) {
    auto missing = start_child({"/nonexistent/pq-tool", {}, true});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    auto nul = start_child({"true", {std::string("a\0b", 3)}, true});
    ASSERT_FALSE(nul.ok());
    EXPECT_EQ(nul.error(), "nul byte found in provided data");
    auto ok = start_child({"true", {"--", "-x"}, true});
    ASSERT_TRUE(ok.ok());
    auto status = wait_child_bounded(*ok, std::chrono::milliseconds(5000));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
